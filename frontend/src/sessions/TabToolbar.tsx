import { useRef } from 'react';
import { Cable, Columns2, FolderOpen, Plug, Rocket, Rows2, Unplug, X } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { useConnectionStore } from '../connection/connection-store';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { useDialogStore } from '../frame/dialog-store';
import { QuickCommandButton } from '../palette/QuickCommandButton';
import { useSessionStore } from './session-store';
import type { TabActionId } from './tab-actions';
import { FoldLabel, useFoldToFit } from './toolbar-fold';
import { tabErrorLine, type Tab } from './tab-model';
import { useTabActions } from './use-tab-actions';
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
  const errorBySession = useSessionStore((state) => state.errorBySession);
  const errorByTab = useSessionStore((state) => state.errorByTab);
  const closePane = useSessionStore((state) => state.closePane);
  const closing = useDialogStore((state) => (state.closingPane?.tabId === tab.id ? state.closingPane.paneId : null));
  const setClosing = useDialogStore((state) => state.setClosingPane);
  const row = useRef<HTMLDivElement>(null);
  useFoldToFit(row);
  const errorByHost = useConnectionStore((state) => state.errorByHost);
  const { actions, run } = useTabActions(tab);

  const banner = tabBanner(tab);
  const error = tabErrorLine(tab, { byHost: errorByHost, byTab: errorByTab, bySession: errorBySession });
  const action = (id: TabActionId) => actions.find((entry) => entry.id === id);
  const paneButton = (id: TabActionId, Icon: typeof Rows2) => {
    const entry = action(id);
    if (!entry) return null;
    return (
      <Button variant="ghost" size="sm" title={entry.label} aria-label={entry.label} disabled={!entry.enabled} onClick={() => run(id)}>
        <Icon className="h-3.5 w-3.5" aria-hidden="true" />
        <FoldLabel rank={1}>{entry.label}</FoldLabel>
      </Button>
    );
  };
  const tabButton = (id: TabActionId, Icon: typeof Rows2, rank: number, fields: { title?: string; testId?: string; primary?: boolean } = {}) => {
    const entry = action(id);
    if (!entry) return null;
    return (
      <Button
        variant={fields.primary ? 'primary' : 'secondary'}
        size="sm"
        title={fields.title ?? entry.label}
        data-testid={fields.testId}
        disabled={!entry.enabled}
        onClick={() => run(id)}
      >
        {id === 'connecting' ? <Spinner /> : <Icon className="h-3.5 w-3.5" aria-hidden="true" />}
        <FoldLabel rank={rank}>{entry.label}</FoldLabel>
      </Button>
    );
  };

  return (
    <div ref={row} className="flex h-11 shrink-0 flex-nowrap items-center gap-2 overflow-hidden border-b border-line bg-surface px-3" data-testid="tab-toolbar">
      {banner && (
        <span className="mr-1 min-w-[6rem] shrink truncate rounded-md bg-warning/10 px-2 py-1 text-xs font-medium text-warning" title={banner} data-testid="tab-banner">
          {banner}
        </span>
      )}
      {action('close-pane') && (
        <div className="flex shrink-0 items-center gap-1" role="group" aria-label="Panes">
          {paneButton('split-vertical', Rows2)}
          {paneButton('split-horizontal', Columns2)}
          {paneButton('close-pane', X)}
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
        {tabButton('deploy', Rocket, 3, { title: 'Open Deploy panel' })}
        {tabButton('files', FolderOpen, 3)}
        {tabButton('forwards', Cable, 3)}
        {tabButton('disconnect', Unplug, 4, { testId: 'disconnect' })}
        {tabButton('connecting', Plug, 4)}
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
        {tabButton('connect', Plug, 4, { primary: true })}
      </div>
    </div>
  );
}
