import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { writeOnboardingSeen } from '../lib/view-storage';
import { markUrl } from '../app/brand-images';
import { useHostStore } from '../hosts/host-store';
import { useDialogStore } from './dialog-store';

/** Shown once; closing it in any way marks it seen. */
export function WelcomeDialog() {
  const open = useDialogStore((state) => state.welcome);
  const setWelcome = useDialogStore((state) => state.setWelcome);
  const openHostEditor = useDialogStore((state) => state.openHostEditor);
  // Hosts may be saved already (imported, or a store kept from another install).
  const first = useHostStore((state) => state.hosts.length === 0);

  const close = () => {
    writeOnboardingSeen();
    setWelcome(false);
  };

  return (
    <AppDialog
      open={open}
      onOpenChange={(next) => !next && close()}
      title={
        <span className="flex items-center gap-3">
          <img src={markUrl} alt="" width={32} height={32} className="h-8 w-8" draggable={false} />
          Welcome to Korvelt Terminal
        </span>
      }
      description="A local-first SSH workspace. Hosts, keys metadata, snippets, and settings stay on this device — nothing is uploaded to Korvelt servers."
      size="sm"
      testId="welcome-dialog"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Explore first
          </Button>
          <Button
            onClick={() => {
              close();
              openHostEditor(null);
            }}
          >
            {first ? 'Add your first host' : 'Add host'}
          </Button>
        </>
      }
    >
      <ul className="space-y-2 text-sm leading-6 text-muted">
        <li>Add a host to get started, or open a local terminal anytime.</li>
        <li>Passwords are never stored. Key material stays in your OS keychain when possible.</li>
      </ul>
    </AppDialog>
  );
}
