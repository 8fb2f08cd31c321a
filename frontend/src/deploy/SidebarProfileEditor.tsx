import { notify } from '../frame/notification-store';
import { DeployProfileEditor } from './DeployProfileEditor';
import { useLinkProjectStore } from './open-deploy';

/** The profile editor as the sidebar's host menu opens it. */
export function SidebarProfileEditor() {
  const hostId = useLinkProjectStore((state) => state.hostId);
  const close = useLinkProjectStore((state) => state.close);
  return (
    <DeployProfileEditor
      open={hostId !== undefined}
      profile={null}
      presetHostId={hostId ?? null}
      onClose={close}
      onSaved={() => {
        close();
        notify({ title: 'Deploy profile saved', tone: 'success' });
      }}
    />
  );
}
