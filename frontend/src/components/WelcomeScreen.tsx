import { FolderTree, Plus, SquareTerminal } from 'lucide-react';
import { lockupUrl } from '../app/brand-images';
import { useDialogStore } from '../frame/dialog-store';
import { useHostStore } from '../hosts/host-store';
import { useViewStateStore } from '../stores/view-state-store';
import { Button } from './ui/button';

interface WelcomeScreenProps {
  onOpenLocalTerminal: () => void;
  localBusy: boolean;
}

export function WelcomeScreen({ onOpenLocalTerminal, localBusy }: WelcomeScreenProps) {
  const theme = useViewStateStore((state) => state.theme);
  const openHostEditor = useDialogStore((state) => state.openHostEditor);
  const setGroupManager = useDialogStore((state) => state.setGroupManager);
  // The first-run words only while there is no host yet.
  const first = useHostStore((state) => state.hosts.length === 0);

  return (
    <section className="flex min-h-full flex-col items-center justify-center px-6 py-10 text-center">
      <img
        src={lockupUrl(theme)}
        alt="Korvelt Terminal"
        width={300}
        height={300}
        className="h-auto w-56 max-w-full select-none sm:w-64"
        draggable={false}
      />
      <h1 className="mt-6 text-2xl font-semibold tracking-tight text-ink">Your terminal, under your control.</h1>
      <p className="mt-3 max-w-md text-sm leading-6 text-muted">
        {first
          ? 'Select a host from the sidebar, open a local terminal, or add your first connection to get started.'
          : 'Select a host from the sidebar, open a local terminal, or add another connection.'}
      </p>
      <div className="mt-8 flex flex-wrap items-center justify-center gap-3">
        <Button onClick={() => openHostEditor(null)}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          {first ? 'Add your first host' : 'Add host'}
        </Button>
        <Button variant="secondary" onClick={onOpenLocalTerminal} disabled={localBusy}>
          <SquareTerminal className="h-4 w-4" aria-hidden="true" />
          Open local terminal
        </Button>
        <Button variant="secondary" onClick={() => setGroupManager(true)}>
          <FolderTree className="h-4 w-4" aria-hidden="true" />
          Manage groups
        </Button>
      </div>
    </section>
  );
}
