import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';

interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: string;
  confirmLabel?: string;
  danger?: boolean;
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

/** The generic question before an action: "Cancel" and the confirm label. */
export function ConfirmDialog({ open, title, description, confirmLabel = 'Confirm', danger = false, busy = false, onCancel, onConfirm }: ConfirmDialogProps) {
  return (
    <AppDialog
      open={open}
      onOpenChange={(next) => !next && onCancel()}
      title={title}
      description={description}
      size="sm"
      footer={
        <>
          <Button variant="secondary" onClick={onCancel}>
            Cancel
          </Button>
          <Button variant={danger ? 'danger' : 'primary'} disabled={busy} onClick={onConfirm}>
            {confirmLabel}
          </Button>
        </>
      }
    />
  );
}
