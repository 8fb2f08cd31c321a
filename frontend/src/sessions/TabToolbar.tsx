import { useRef, useState } from 'react';
import { Cable, Columns2, FolderOpen, Plug, Rocket, Rows2, Unplug, X } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { useConnectionStore } from '../connection/connection-store';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { currentSettings } from '../settings/settings-store';
import { openDeployPanel } from '../deploy/open-deploy';
import { useHostStore } from '../hosts/host-store';
import { QuickCommandButton } from '../palette/QuickCommandButton';
import { countLeaves, MAX_PANES_PER_TAB } from './pane-tree';
import { useSessionStore } from './session-store';
import { FoldLabel, useFoldToFit } from './toolbar-fold';
import { isLiveStatus, isTerminalKind, tabErrorLine, toolbarSession, type Tab } from './tab-model';

const CONNECTING_STATUSES = ['connecting', 'authenticating', 'opening_pty'];
export const CLOSE_PANE_TITLE = 'Close pane?';
export const CLOSE_PANE_DESCRIPTION = 'Close the active session? Unsaved remote work may be interrupted.';

export function tabBanner(tab: Tab): string | null {
  switch (tab.kind) {
    case 'local':
      return 'Local shell — runs on this machine';
    case 'sftp':
      return `Files — ${tab.hostLabel ?? tab.title}`;
    case 'forwards':
      return `SSH port forwards — ${tab.hostLabel ?? tab.title}`;
    case 'deploy':
      return `Deploy — ${tab.hostLabel ?? 'Deploy'}`;
    default:
      return null;
  }
}

/** The controls of the active tab: splitting, closing panes, connecting and disconnecting. */
export function TabToolbar({ tab }: { tab: Tab }) {
  const sessions = useSessionStore((state) => state.sessions);
  const activeSessionId = useSessionStore((state) => state.activeSessionId);
  const errorBySession = useSessionStore((state) => state.errorBySession);
  const errorByTab = useSessionStore((state) => state.errorByTab);
  const split = useSessionStore((state) => state.splitFocusedPane);
  const closePane = useSessionStore((state) => state.closePane);
  // The pane asked about; it is the one closed on confirmation whatever has the focus then.
  const [closing, setClosing] = useState<string | null>(null);
  const row = useRef<HTMLDivElement>(null);
  useFoldToFit(row);
  const connectHost = useConnectionStore((state) => state.connectHost);
  const requestDisconnect = useConnectionStore((state) => state.requestDisconnect);
  const busy = useConnectionStore((state) => state.busy);
  const errorByHost = useConnectionStore((state) => state.errorByHost);
  const hosts = useHostStore((state) => state.hosts);
  const openViewTab = useSessionStore((state) => state.openViewTab);

  const { sessionId: disconnectTarget, status } = toolbarSession(tab, activeSessionId, sessions);
  const terminal = isTerminalKind(tab.kind);
  const host = tab.kind === 'ssh' ? hosts.find((h) => h.id === tab.hostId) : undefined;
  const full = countLeaves(tab.layout) >= MAX_PANES_PER_TAB;
  const banner = tabBanner(tab);
  const viewHost = tab.kind === 'ssh' && tab.hostId ? { hostId: tab.hostId, hostLabel: host?.label ?? tab.hostLabel ?? tab.title } : null;
  const error = tabErrorLine(tab, { byHost: errorByHost, byTab: errorByTab, bySession: errorBySession });

  // A live session in the pane is asked about as a disconnect is; an empty or ended pane closes at once.
  const requestClosePane = () => {
    const paneId = tab.focusedPaneId;
    const pane = tab.panes[paneId];
    if (pane?.sessionId && isLiveStatus(pane.status) && currentSettings().confirmDisconnect) setClosing(paneId);
    else void closePane(tab.id, paneId);
  };

  return (
    <div ref={row} className="flex h-11 shrink-0 flex-nowrap items-center gap-2 overflow-hidden border-b border-line bg-surface px-3" data-testid="tab-toolbar">
      {banner && (
        <span className="mr-1 min-w-[6rem] shrink truncate rounded-md bg-warning/10 px-2 py-1 text-xs font-medium text-warning" title={banner} data-testid="tab-banner">
          {banner}
        </span>
      )}
      {terminal && (
        <div className="flex shrink-0 items-center gap-1" role="group" aria-label="Panes">
          <Button variant="ghost" size="sm" title="Split vertically" aria-label="Split vertically" disabled={full} onClick={() => split('vertical')}>
            <Rows2 className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={1}>Split vertically</FoldLabel>
          </Button>
          <Button variant="ghost" size="sm" title="Split horizontally" aria-label="Split horizontally" disabled={full} onClick={() => split('horizontal')}>
            <Columns2 className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={1}>Split horizontally</FoldLabel>
          </Button>
          <Button variant="ghost" size="sm" title="Close pane" onClick={requestClosePane}>
            <X className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={1}>Close pane</FoldLabel>
          </Button>
        </div>
      )}
      {/* One row whatever the width: the error line shortens, and the names of the buttons give way to their icons. */}
      <div className="flex min-w-0 flex-1 justify-end">
        {error && (
          <p role="alert" className="min-w-0 max-w-md truncate rounded-md bg-danger/10 px-2 py-1 text-xs text-danger" title={error}>
            {error}
          </p>
        )}
      </div>
      <div className="flex shrink-0 items-center justify-end gap-2" data-testid="tab-actions">
        <QuickCommandButton />
        {tab.kind === 'ssh' && status === 'connected' && (
          <Button variant="secondary" size="sm" title="Open Deploy panel" onClick={openDeployPanel}>
            <Rocket className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={3}>Deploy</FoldLabel>
          </Button>
        )}
        {viewHost && status === 'connected' && disconnectTarget && (
          <>
            <Button variant="secondary" size="sm" title="Files" onClick={() => openViewTab('sftp', viewHost, disconnectTarget)}>
              <FolderOpen className="h-3.5 w-3.5" aria-hidden="true" />
              <FoldLabel rank={3}>Files</FoldLabel>
            </Button>
            <Button variant="secondary" size="sm" title="Port forwards" onClick={() => openViewTab('forwards', viewHost, disconnectTarget)}>
              <Cable className="h-3.5 w-3.5" aria-hidden="true" />
              <FoldLabel rank={3}>Port forwards</FoldLabel>
            </Button>
          </>
        )}
        {terminal && status === 'connected' && disconnectTarget && (
          <Button variant="secondary" size="sm" title="Disconnect" data-testid="disconnect" onClick={() => requestDisconnect(disconnectTarget)}>
            <Unplug className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={4}>Disconnect</FoldLabel>
          </Button>
        )}
        {terminal && CONNECTING_STATUSES.includes(status) && (
          <Button variant="secondary" size="sm" title="Connecting…" disabled>
            <Spinner />
            <FoldLabel rank={4}>Connecting…</FoldLabel>
          </Button>
        )}
        {closing !== null && (
          <ConfirmDialog
            open
            title={CLOSE_PANE_TITLE}
            description={CLOSE_PANE_DESCRIPTION}
            confirmLabel="Close pane"
            danger
            onCancel={() => setClosing(null)}
            onConfirm={() => {
              setClosing(null);
              void closePane(tab.id, closing);
            }}
          />
        )}
        {tab.kind === 'ssh' && host && status !== 'connected' && !CONNECTING_STATUSES.includes(status) && (
          <Button
            size="sm"
            title="Connect"
            disabled={busy || status === 'reconnecting'}
            onClick={() => void connectHost(host, { targetPaneId: tab.focusedPaneId })}
          >
            <Plug className="h-3.5 w-3.5" aria-hidden="true" />
            <FoldLabel rank={4}>Connect</FoldLabel>
          </Button>
        )}
      </div>
    </div>
  );
}
