import { useCallback, useEffect, useMemo, useState } from 'react';
import { ArrowDownUp, X } from 'lucide-react';
import { Button } from '../components/ui/button';
import { AlertLine, Select } from '../components/ui/field';
import { VirtualList } from '../components/ui/virtual-list';
import { useConnectionStore } from '../connection/connection-store';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { useDialogStore } from '../frame/dialog-store';
import type { Host } from '../lib/records';
import { readHostOrg, writeHostOrg, type HostOrg } from '../lib/view-storage';
import { useViewStateStore } from '../stores/view-state-store';
import { linkProjectFromSidebar } from '../deploy/open-deploy';
import { cn } from '../lib/cn';
import { HostRow, hostRowHeight } from './HostRow';
import { allTags, hostSections, isFiltered, matchCountLabel, nextSortMode, sidebarLines, SORT_MODE_LABELS, type SidebarLine } from './host-sections';
import { useHostStore } from './host-store';
import { reorderAfterDrop } from './reorder';

const UNGROUPED_FILTER = '__ungrouped__';
const ALL_FILTER = '__all__';

// Heights of the list's lines (see HostRow for the rows'): a heading has room above it but the first.
const HEADING_HEIGHT = 24;
const HEADING_GAP = 8;
const EMPTY_NOTE_HEIGHT = 20;

function lineHeight(line: SidebarLine): number {
  if (line.kind === 'host') return hostRowHeight(line.host);
  if (line.kind === 'empty') return EMPTY_NOTE_HEIGHT;
  return line.first ? HEADING_HEIGHT : HEADING_HEIGHT + HEADING_GAP;
}

export const DELETE_HOST_DESCRIPTION = 'This removes the host with its port forwards and deploy history. This cannot be undone.';

/** The host list of the sidebar: search, filters, sort, sections and drag to reorder. */
export function HostSidebar() {
  const { hosts, groups, status, error } = useHostStore();
  const deleteHost = useHostStore((state) => state.deleteHost);
  const duplicateHost = useHostStore((state) => state.duplicateHost);
  const reorderHosts = useHostStore((state) => state.reorderHosts);
  const connectHost = useConnectionStore((state) => state.connectHost);
  const activeHostId = useViewStateStore((state) => state.activeHostId);
  const openHostEditor = useDialogStore((state) => state.openHostEditor);
  const [org, setOrg] = useState<HostOrg>(readHostOrg);
  const [dragged, setDragged] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<Host | null>(null);

  useEffect(() => writeHostOrg(org), [org]);

  const sections = useMemo(() => hostSections(hosts, groups, org), [hosts, groups, org]);
  const lines = useMemo(() => sidebarLines(sections), [sections]);
  const heightOf = useCallback((index: number) => lineHeight(lines[index]!), [lines]);
  const tags = useMemo(() => allTags(hosts), [hosts]);
  const shown = sections.reduce((sum, section) => sum + section.hosts.length, 0);
  const filtered = isFiltered(org);
  const manual = org.sortMode === 'manual';
  const update = (patch: Partial<HostOrg>) => setOrg((current) => ({ ...current, ...patch }));

  const drop = (targetId: string) => {
    const order = dragged && manual ? reorderAfterDrop(hosts, dragged, targetId) : null;
    setDragged(null);
    if (order) void reorderHosts(order).catch(() => undefined);
  };

  const groupFilterValue = org.groupId === null ? ALL_FILTER : org.groupId === '' ? UNGROUPED_FILTER : org.groupId;

  return (
    <>
      <div className="space-y-2 px-3 pb-3">
        <div className="relative">
          <span aria-hidden="true" className="pointer-events-none absolute left-2 top-2 rounded border border-line px-1.5 font-mono text-2xs leading-4 text-subtle">
            /
          </span>
          <input
            type="search"
            aria-label="Search hosts"
            placeholder="Search hosts"
            value={org.query}
            onChange={(event) => update({ query: event.target.value })}
            className="h-9 w-full rounded-md border border-line bg-canvas pl-8 pr-8 text-sm text-ink placeholder:text-subtle [&::-webkit-search-cancel-button]:hidden"
          />
          {org.query !== '' && (
            <button
              type="button"
              aria-label="Clear search"
              title="Clear search"
              onClick={() => update({ query: '' })}
              className="absolute right-2 top-2 rounded p-0.5 text-subtle hover:text-ink"
            >
              <X className="h-3.5 w-3.5" aria-hidden="true" />
            </button>
          )}
        </div>
        <div className="flex gap-2">
          <Select
            aria-label="Filter by group"
            value={groupFilterValue}
            wrapperClassName="min-w-0 flex-1"
            className="h-8 text-xs"
            onChange={(event) => {
              const value = event.target.value;
              update({ groupId: value === ALL_FILTER ? null : value === UNGROUPED_FILTER ? '' : value });
            }}
          >
            <option value={ALL_FILTER}>All groups</option>
            <option value={UNGROUPED_FILTER}>Ungrouped</option>
            {groups.map((group) => (
              <option key={group.id} value={group.id}>
                {group.name}
              </option>
            ))}
          </Select>
          <Select
            aria-label="Filter by tag"
            value={org.tag ?? ALL_FILTER}
            wrapperClassName="min-w-0 flex-1"
            className="h-8 text-xs"
            onChange={(event) => update({ tag: event.target.value === ALL_FILTER ? null : event.target.value })}
          >
            <option value={ALL_FILTER}>All tags</option>
            {org.tag !== null && !tags.includes(org.tag) && <option value={org.tag}>{org.tag}</option>}
            {tags.map((tag) => (
              <option key={tag} value={tag}>
                {tag}
              </option>
            ))}
          </Select>
        </div>
        <div className="flex items-center justify-between gap-2 text-2xs text-subtle">
          <Button variant="ghost" size="sm" className="-ml-1 h-6 px-1.5 text-2xs" onClick={() => update({ sortMode: nextSortMode(org.sortMode) })}>
            <ArrowDownUp className="h-3 w-3" aria-hidden="true" />
            {`Sort: ${SORT_MODE_LABELS[org.sortMode]}`}
          </Button>
          {filtered && (
            <span className="flex items-center gap-2">
              <span data-testid="host-match-count">{`${matchCountLabel(shown)} · ${SORT_MODE_LABELS[org.sortMode]}`}</span>
              <Button variant="ghost" size="sm" className="h-6 px-1.5 text-2xs" onClick={() => update({ query: '', groupId: null, tag: null })}>
                Clear
              </Button>
            </span>
          )}
        </div>
      </div>

      <div className="flex min-h-0 flex-1 flex-col" data-testid="host-list">
        {status === 'error' && error && <AlertLine className="mx-3 mb-2">{error}</AlertLine>}
        {status === 'loading' && hosts.length === 0 && <p className="px-5 py-6 text-center text-xs text-subtle">Loading your saved hosts…</p>}
        {status !== 'loading' && hosts.length === 0 && (
          <div className="px-5 py-8 text-center">
            <p className="text-sm font-medium text-ink">No hosts yet.</p>
            <p className="mt-1 text-xs text-muted">Use the plus button to add your first connection.</p>
          </div>
        )}
        {hosts.length > 0 && shown === 0 && <p className="px-5 py-6 text-center text-xs text-subtle">No hosts match these filters.</p>}
        {/* Only the lines in view are drawn, so a hundred thousand hosts cost a screenful. */}
        <VirtualList
          data-testid="host-lines"
          className="min-h-0 flex-1 px-2 pb-3"
          count={lines.length}
          rowHeight={heightOf}
          rowKey={(index) => lines[index]!.key}
          renderRow={(index) => {
            const line = lines[index]!;
            if (line.kind === 'heading') {
              return (
                <h3 className={cn('flex items-center justify-between px-2 py-1 text-2xs font-semibold uppercase tracking-wider text-subtle', !line.first && 'mt-2')}>
                  <span className="truncate">{line.title}</span>
                  <span className="tabular-nums">{line.count}</span>
                </h3>
              );
            }
            if (line.kind === 'empty') return <p className="px-2 text-xs text-subtle">No hosts in this group.</p>;
            const { host } = line;
            return (
              <HostRow
                host={host}
                active={host.id === activeHostId}
                draggable={manual}
                dragging={dragged === host.id}
                onConnect={() => void connectHost(host)}
                onEdit={() => openHostEditor(host.id)}
                onDuplicate={() => duplicateHost(host.id).catch(() => undefined)}
                onDelete={() => setDeleting(host)}
                onLinkProject={() => linkProjectFromSidebar(host.id)}
                onDragStart={() => setDragged(host.id)}
                onDragEnd={() => setDragged(null)}
                onDrop={() => drop(host.id)}
              />
            );
          }}
        />
      </div>

      <ConfirmDialog
        open={deleting !== null}
        title={`Delete ${deleting?.label ?? 'host'}?`}
        description={DELETE_HOST_DESCRIPTION}
        confirmLabel="Delete host"
        danger
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          const host = deleting;
          setDeleting(null);
          if (host) void deleteHost(host.id).catch(() => undefined);
        }}
      />
    </>
  );
}
