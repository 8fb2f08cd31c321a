import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronLeft, ChevronRight, Plus, RotateCw, X } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { cn } from '../lib/cn';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { useHostStore } from '../hosts/host-store';
import { HOST_DOT_FALLBACK } from '../hosts/host-sections';
import { useViewStateStore } from '../stores/view-state-store';
import { useSessionStore } from './session-store';
import { BUSY_STATUSES, ENDED_STATUSES, isTerminalKind, stripStatus, type Tab } from './tab-model';
import { useStripScroll } from './use-strip-scroll';

export const LOCAL_DOT_COLOR = '#ca8a04';

const TAB_STATUS_TEXT: Readonly<Record<string, string>> = { opening_pty: 'opening pty' };

export function tabStatusText(tab: Tab): string {
  if (!isTerminalKind(tab.kind)) return tab.kind;
  const status = stripStatus(tab);
  return TAB_STATUS_TEXT[status] ?? status;
}

type Appearance = 'busy' | 'connected' | 'error' | 'idle';

function tabAppearance(tab: Tab): Appearance {
  const status = stripStatus(tab);
  if (BUSY_STATUSES.includes(status)) return 'busy';
  if (status === 'connected') return 'connected';
  if (ENDED_STATUSES.includes(status)) return 'error';
  return 'idle';
}

const APPEARANCE_TEXT: Record<Appearance, string> = {
  busy: 'text-warning',
  connected: 'text-success',
  error: 'text-danger',
  idle: 'text-subtle',
};

/** Enter and Space run an action of an element that is not a button. */
const onActivateKey = (action: () => void) => (event: KeyboardEvent) => {
  if (event.key !== 'Enter' && event.key !== ' ') return;
  event.preventDefault();
  event.stopPropagation();
  action();
};

/** Arrow keys move the focus along the tabs. */
function moveTabFocus(event: KeyboardEvent<HTMLDivElement>) {
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return;
  const tabs = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="tab"]')];
  const index = tabs.findIndex((tab) => tab.contains(document.activeElement));
  if (index < 0) return;
  event.preventDefault();
  tabs[(index + (event.key === 'ArrowRight' ? 1 : -1) + tabs.length) % tabs.length]?.focus();
}

/** Moves a strip wider than the window by most of its width. */
function ScrollButton({ side, enabled, onClick }: { side: 'left' | 'right'; enabled: boolean; onClick: () => void }) {
  const Icon = side === 'left' ? ChevronLeft : ChevronRight;
  return (
    <Button variant="ghost" size="icon-sm" className="self-center" aria-label={`Scroll tabs ${side}`} title={`Scroll tabs ${side}`} disabled={!enabled} onClick={onClick}>
      <Icon className="h-4 w-4" aria-hidden="true" />
    </Button>
  );
}

interface TabStripProps {
  onNewLocalTerminal: () => void;
  localBusy: boolean;
}

export function TabStrip({ onNewLocalTerminal, localBusy }: TabStripProps) {
  const tabs = useSessionStore((state) => state.tabs);
  const activeTabId = useSessionStore((state) => state.activeTabId);
  const setActiveTab = useSessionStore((state) => state.setActiveTab);
  const closeTab = useSessionStore((state) => state.closeTab);
  const closeTabDisconnecting = useSessionStore((state) => state.closeTabDisconnecting);
  const reconnect = useSessionStore((state) => state.reconnectSession);
  const hosts = useHostStore((state) => state.hosts);
  const setActiveHost = useViewStateStore((state) => state.setActiveHost);
  const [confirming, setConfirming] = useState<Tab | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const { reach, step, onWheel } = useStripScroll(strip, tabs);

  // The active tab is always in sight, however it became active.
  useEffect(() => {
    const active = strip.current?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
    active?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeTabId, tabs.length]);

  const activate = (tab: Tab) => {
    setActiveTab(tab.id);
    setActiveHost(tab.hostId);
  };
  const requestClose = (tab: Tab) => {
    if (closeTab(tab.id) === 'needs-confirmation') setConfirming(tab);
  };

  return (
    <div className="flex h-10 shrink-0 items-stretch gap-1 border-b border-line bg-surface px-2">
      {(reach.before || reach.after) && <ScrollButton side="left" enabled={reach.before} onClick={() => step(-1)} />}
      <div
        ref={strip}
        role="tablist"
        aria-label="Open sessions"
        onKeyDown={moveTabFocus}
        onWheel={onWheel}
        data-testid="tab-strip"
        className="scrollbar-none flex min-w-0 flex-1 items-stretch gap-1 overflow-x-auto py-1.5"
      >
        {tabs.length === 0 && <p className="self-center px-2 text-xs text-subtle">No active session</p>}
        {tabs.map((tab) => {
          const active = tab.id === activeTabId;
          const appearance = tabAppearance(tab);
          const color =
            tab.kind === 'local' ? LOCAL_DOT_COLOR : (hosts.find((host) => host.id === tab.hostId)?.color ?? HOST_DOT_FALLBACK);
          const label = tab.kind === 'local' ? 'Local' : tab.title;
          const canReconnect = tab.kind === 'ssh' && tab.sessionId !== null && ENDED_STATUSES.includes(tab.status);
          return (
            <div
              key={tab.id}
              role="tab"
              tabIndex={active ? 0 : -1}
              aria-selected={active}
              data-testid="session-tab"
              data-status={stripStatus(tab)}
              onClick={() => activate(tab)}
              onKeyDown={onActivateKey(() => activate(tab))}
              className={cn(
                'group flex min-w-0 max-w-72 shrink-0 cursor-pointer items-center gap-2 rounded-md border px-2.5 text-xs transition-colors',
                active ? 'border-line bg-raised text-ink' : 'border-transparent text-muted hover:bg-raised/60 hover:text-ink',
              )}
            >
              <span aria-hidden="true" className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: color }} />
              <span className="min-w-0 truncate font-medium" data-testid="session-tab-label">{label}</span>
              <span className={cn('inline-flex shrink-0 items-center gap-1 text-2xs', APPEARANCE_TEXT[appearance])}>
                {isTerminalKind(tab.kind) && appearance === 'busy' && <Spinner className="h-2.5 w-2.5" />}
                {tabStatusText(tab)}
              </span>
              {canReconnect && (
                <button
                  type="button"
                  aria-label="Reconnect"
                  title="Reconnect"
                  onClick={(event) => {
                    event.stopPropagation();
                    if (tab.sessionId) void reconnect(tab.sessionId);
                  }}
                  onKeyDown={(event) => event.stopPropagation()}
                  className="rounded p-0.5 text-muted hover:bg-canvas hover:text-ink"
                >
                  <RotateCw className="h-3 w-3" aria-hidden="true" />
                </button>
              )}
              <button
                type="button"
                aria-label="Close tab"
                title="Close tab"
                onClick={(event) => {
                  event.stopPropagation();
                  requestClose(tab);
                }}
                onKeyDown={(event) => event.stopPropagation()}
                className="rounded p-0.5 text-subtle opacity-70 hover:bg-canvas hover:text-ink group-hover:opacity-100"
              >
                <X className="h-3 w-3" aria-hidden="true" />
              </button>
            </div>
          );
        })}
      </div>
      {(reach.before || reach.after) && <ScrollButton side="right" enabled={reach.after} onClick={() => step(1)} />}
      <Button
        variant="ghost"
        size="icon"
        className="self-center"
        aria-label="New local terminal"
        title="New local terminal"
        disabled={localBusy}
        onClick={onNewLocalTerminal}
      >
        <Plus className="h-4 w-4" aria-hidden="true" />
      </Button>
      <ConfirmDialog
        open={confirming !== null}
        title={`Close ${confirming?.title ?? ''}?`}
        description={`This tab has an active session. Closing will terminate the connection${confirming?.kind === 'local' ? ' and kill the local shell' : ''}.`}
        confirmLabel="Close"
        danger
        onCancel={() => setConfirming(null)}
        onConfirm={() => {
          const tab = confirming;
          setConfirming(null);
          if (tab) void closeTabDisconnecting(tab.id);
        }}
      />
    </div>
  );
}
