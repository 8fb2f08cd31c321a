import { useMemo, useRef, type PointerEvent, type RefObject } from 'react';
import { cn } from '../lib/cn';
import type { UiTheme } from '../lib/theme';
import { TerminalView } from '../terminal/TerminalView';
import { statusLabel } from '../terminal/terminal-text';
import { EmptyPane } from './EmptyPane';
import { currentSettings } from '../settings/settings-store';
import { terminalRowHeight } from '../terminal/terminal-registry';
import { placeTree, ratioAtPointer, ratioKeepingPaneHeight, type LayoutBox, type PlacedSplit } from './pane-tree';
import { useSessionStore } from './session-store';
import type { Pane, Tab } from './tab-model';

const percent = (value: number) => `${value * 100}%`;
const boxStyle = (box: LayoutBox) => ({ left: percent(box.x), top: percent(box.y), width: percent(box.width), height: percent(box.height) });

/** The pane's kind as a badge; an SSH pane that holds nothing yet, no session and no host, has none. */
function paneBadge(pane: Pane): 'LOCAL' | 'SSH' | null {
  if (pane.kind === 'local') return 'LOCAL';
  return pane.sessionId || pane.hostId ? 'SSH' : null;
}

function paneLabel(pane: Pane): string {
  if (pane.hostLabel) return pane.hostLabel;
  return pane.kind === 'local' ? 'Local' : 'Empty pane';
}

/** The core holds every terminal to at least this many rows; a pane never shows fewer. */
export const MIN_TERMINAL_ROWS = 5;
/** What a pane's frame takes around its grid: its margin, border, header and the grid's padding. */
export const PANE_CHROME_PX = 4 * 2 + 1 * 2 + 28 + 8 * 2;

/** The least height of a terminal pane: its frame and the core's least rows. */
export function leastPaneHeight(): number {
  const row = terminalRowHeight() ?? Math.ceil(currentSettings().fontSize * 1.25);
  return PANE_CHROME_PX + Math.ceil(MIN_TERMINAL_ROWS * row);
}

function Divider({ tabId, split, area }: { tabId: string; split: PlacedSplit; area: RefObject<HTMLDivElement> }) {
  const setRatio = useSessionStore((state) => state.setSplitRatio);
  const horizontal = split.direction === 'horizontal';
  const { box } = split;
  const style = horizontal
    ? { left: `calc(${percent(box.x + box.width * split.ratio)} - 3px)`, top: percent(box.y), height: percent(box.height), width: '6px' }
    : { top: `calc(${percent(box.y + box.height * split.ratio)} - 3px)`, left: percent(box.x), width: percent(box.width), height: '6px' };

  const drag = (event: PointerEvent<HTMLDivElement>) => {
    const outer = area.current?.getBoundingClientRect();
    if (!outer) return;
    const rect = {
      left: outer.left + outer.width * box.x,
      top: outer.top + outer.height * box.y,
      width: outer.width * box.width,
      height: outer.height * box.height,
    };
    const ratio = ratioAtPointer(split.direction, rect, event.clientX, event.clientY);
    setRatio(tabId, split.id, ratioKeepingPaneHeight(split, ratio, rect.height, leastPaneHeight()));
  };

  return (
    <div
      role="separator"
      aria-orientation={horizontal ? 'vertical' : 'horizontal'}
      aria-label="Resize panes"
      aria-valuenow={Math.round(split.ratio * 100)}
      style={style}
      className={cn('group absolute z-10 flex items-center justify-center', horizontal ? 'cursor-col-resize' : 'cursor-row-resize')}
      onPointerDown={(event) => {
        event.preventDefault();
        event.currentTarget.setPointerCapture(event.pointerId);
      }}
      onPointerMove={(event) => {
        if (event.currentTarget.hasPointerCapture(event.pointerId)) drag(event);
      }}
    >
      <span className={cn('bg-line transition-colors group-hover:bg-accent/60', horizontal ? 'h-full w-px' : 'h-px w-full')} />
    </div>
  );
}

interface PaneLayoutProps {
  tab: Tab;
  theme: UiTheme;
  visible: boolean;
}

/** The panes of one terminal tab with their frames and the dividers between them. */
export function PaneLayout({ tab, theme, visible }: PaneLayoutProps) {
  const area = useRef<HTMLDivElement>(null);
  const focusPane = useSessionStore((state) => state.focusPane);
  const { leaves, splits } = useMemo(() => placeTree(tab.layout), [tab.layout]);
  const single = leaves.length === 1;

  return (
    <div className="absolute inset-0 p-1.5" data-testid="pane-layout">
      <div ref={area} className="relative h-full w-full">
        {leaves.map(({ id, box }) => {
          const pane = tab.panes[id];
          if (!pane) return null;
          const focused = id === tab.focusedPaneId;
          return (
            <section
              key={id}
              aria-label={paneLabel(pane)}
              data-testid="pane"
              data-focused={focused}
              style={boxStyle(box)}
              className="absolute p-1"
              onMouseDown={() => focusPane(tab.id, id)}
            >
              <div
                className={cn(
                  'flex h-full flex-col overflow-hidden rounded-lg border bg-surface',
                  focused && !single ? 'border-accent/60 ring-1 ring-accent/30' : 'border-line',
                )}
              >
                <header className="flex h-7 shrink-0 items-center gap-2 border-b border-line px-2.5 text-2xs">
                  {paneBadge(pane) && (
                    <span
                      className={cn(
                        'rounded px-1.5 py-px font-semibold tracking-wide',
                        pane.kind === 'local' ? 'bg-warning/15 text-warning' : 'bg-indigo/15 text-indigo',
                      )}
                      data-testid="pane-badge"
                    >
                      {paneBadge(pane)}
                    </span>
                  )}
                  <span className="min-w-0 truncate font-medium text-ink">{paneLabel(pane)}</span>
                  <span className="ml-auto shrink-0 text-subtle" data-testid="pane-status">
                    {statusLabel(pane.status || 'idle')}
                  </span>
                </header>
                <div className="relative min-h-0 flex-1">
                  {pane.sessionId ? (
                    <TerminalView
                      key={pane.sessionId}
                      sessionId={pane.sessionId}
                      kind={pane.kind === 'local' ? 'local' : 'ssh'}
                      theme={theme}
                      visible={visible && focused}
                    />
                  ) : (
                    <EmptyPane tabId={tab.id} paneId={id} />
                  )}
                </div>
              </div>
            </section>
          );
        })}
        {splits.map((split) => (
          <Divider key={split.id} tabId={tab.id} split={split} area={area} />
        ))}
      </div>
    </div>
  );
}
