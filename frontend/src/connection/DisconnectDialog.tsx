import { ConfirmDialog } from '../frame/ConfirmDialog';
import { useConnectionStore } from './connection-store';

export function DisconnectDialog() {
  const pending = useConnectionStore((state) => state.pendingDisconnect);
  const cancel = useConnectionStore((state) => state.cancelDisconnect);
  const disconnect = useConnectionStore((state) => state.disconnect);
  return (
    <ConfirmDialog
      open={pending !== null}
      title="Disconnect session?"
      description="Close the active session? Unsaved remote work may be interrupted."
      confirmLabel="Disconnect"
      danger
      onCancel={cancel}
      onConfirm={() => pending && void disconnect(pending)}
    />
  );
}
