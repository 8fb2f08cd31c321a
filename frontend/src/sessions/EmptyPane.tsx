import { useState } from 'react';
import { Server, SquareTerminal } from 'lucide-react';
import { Button } from '../components/ui/button';
import { useConnectionStore } from '../connection/connection-store';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from './session-store';

export function EmptyPane({ tabId, paneId }: { tabId: string; paneId: string }) {
  const hosts = useHostStore((state) => state.hosts);
  const connectHost = useConnectionStore((state) => state.connectHost);
  const bindLocal = useSessionStore((state) => state.bindLocalToPane);
  const [opening, setOpening] = useState(false);

  const openLocal = () => {
    setOpening(true);
    bindLocal(tabId, paneId)
      .catch(() => undefined)
      .finally(() => setOpening(false));
  };

  return (
    // Centred while it fits; a pane too small for it scrolls instead of spilling over the frame.
    <div className="flex h-full overflow-auto bg-canvas px-4" data-testid="empty-pane">
      <div className="m-auto flex flex-col items-center gap-4 py-3 text-center">
        <p className="max-w-xs text-sm text-muted">Connect a host or open a local shell in this pane.</p>
        <div className="flex max-w-md flex-wrap items-center justify-center gap-2">
          <Button variant="secondary" size="sm" onClick={openLocal} disabled={opening}>
            <SquareTerminal className="h-3.5 w-3.5" aria-hidden="true" />
            Open local shell
          </Button>
          {hosts.slice(0, 4).map((host) => (
            <Button key={host.id} variant="secondary" size="sm" onClick={() => void connectHost(host, { targetPaneId: paneId })}>
              <Server className="h-3.5 w-3.5" aria-hidden="true" />
              {host.label}
            </Button>
          ))}
        </div>
      </div>
    </div>
  );
}
