import { useMemo, useRef, useState, type KeyboardEvent } from 'react';
import * as RadixDialog from '@radix-ui/react-dialog';
import { Search } from 'lucide-react';
import { VirtualList, type VirtualListHandle } from '../components/ui/virtual-list';
import { useConnectionStore } from '../connection/connection-store';
import { useDialogStore } from '../frame/dialog-store';
import { useFocusReturn } from '../frame/focus-return';
import { useHostStore } from '../hosts/host-store';
import { cn } from '../lib/cn';
import { useSessionStore } from '../sessions/session-store';
import type { TabActionId } from '../sessions/tab-actions';
import { useTabActions } from '../sessions/use-tab-actions';
import { useSnippetStore } from '../snippets/snippet-store';
import { PALETTE_ACTIONS } from './palette-actions';
import { actionItem, hostItem, paletteRows, searchPalette, snippetItem, tabActionItems, type PaletteItem } from './palette-items';
import { shortcutLabel } from './shortcuts';

const ROW_HEIGHT = 36;

function choose(item: PaletteItem, runTabAction: (id: TabActionId) => void): void {
  useDialogStore.getState().setPalette(false);
  const [kind, id] = [item.key.slice(0, item.key.indexOf(':')), item.key.slice(item.key.indexOf(':') + 1)];
  if (kind === 'action') PALETTE_ACTIONS.find((action) => action.id === id)?.run();
  if (kind === 'tab') runTabAction(id as TabActionId);
  if (kind === 'host') {
    const host = useHostStore.getState().hosts.find((h) => h.id === id);
    if (host) void useConnectionStore.getState().connectHost(host);
  }
  if (kind === 'snippet') useDialogStore.getState().setSnippetRun(id);
}

function PaletteBody() {
  const hosts = useHostStore((state) => state.hosts);
  const groups = useHostStore((state) => state.groups);
  const snippets = useSnippetStore((state) => state.snippets);
  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState(0);
  const list = useRef<VirtualListHandle>(null);
  const activeTab = useSessionStore((state) => state.tabs.find((tab) => tab.id === state.activeTabId));
  const tabActions = useTabActions(activeTab);

  const items = useMemo(
    () => [...PALETTE_ACTIONS.map(actionItem), ...tabActionItems(tabActions.actions), ...hosts.map((host) => hostItem(host, groups)), ...snippets.map(snippetItem)],
    [tabActions.actions, hosts, groups, snippets],
  );
  const found = useMemo(() => searchPalette(items, search), [items, search]);
  const rows = useMemo(() => paletteRows(found), [found]);
  const current = Math.min(selected, found.length - 1);

  const select = (index: number) => {
    setSelected(index);
    const row = rows.findIndex((r) => r.type === 'item' && r.index === index);
    list.current?.scrollToIndex(index === 0 ? 0 : row);
  };
  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (found.length === 0) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      select((current + (event.key === 'ArrowDown' ? 1 : -1) + found.length) % found.length);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = found[current];
      if (item) choose(item, tabActions.run);
    }
  };

  return (
    <>
      <div className="flex items-center gap-2 border-b border-line px-4">
        <Search className="h-4 w-4 shrink-0 text-subtle" aria-hidden="true" />
        <input
          autoFocus
          role="combobox"
          aria-expanded="true"
          aria-controls="palette-list"
          aria-activedescendant={found[current] ? `palette-${found[current].key}` : undefined}
          aria-label="Search hosts, snippets, and actions…"
          placeholder="Search hosts, snippets, and actions…"
          autoComplete="off"
          spellCheck={false}
          value={search}
          onChange={(event) => {
            setSearch(event.target.value);
            setSelected(0);
          }}
          onKeyDown={onKey}
          className="h-12 min-w-0 flex-1 bg-transparent text-sm text-ink placeholder:text-subtle focus:outline-none"
        />
      </div>
      {found.length === 0 ? (
        <p className="px-4 py-8 text-center text-sm text-subtle">No matching commands.</p>
      ) : (
        <VirtualList
          ref={list}
          id="palette-list"
          role="listbox"
          aria-label="Commands"
          className="max-h-[min(60vh,420px)] py-1"
          count={rows.length}
          rowHeight={ROW_HEIGHT}
          rowKey={(index) => {
            const row = rows[index]!;
            return row.type === 'heading' ? `heading:${row.group}` : row.item.key;
          }}
          renderRow={(index) => {
            const row = rows[index]!;
            if (row.type === 'heading') {
              return <p className="flex h-full items-end px-4 pb-1 text-2xs font-semibold uppercase tracking-wider text-subtle">{row.group}</p>;
            }
            const { item } = row;
            return (
              <div
                id={`palette-${item.key}`}
                role="option"
                aria-selected={row.index === current}
                data-testid="palette-item"
                onMouseMove={() => row.index !== current && setSelected(row.index)}
                onClick={() => choose(item, tabActions.run)}
                className={cn('mx-2 flex h-full cursor-pointer items-center gap-3 rounded-md px-2 text-sm', row.index === current ? 'bg-raised text-ink' : 'text-muted')}
              >
                <span className="shrink-0 font-medium text-ink">{item.label}</span>
                {item.detail && <span className="min-w-0 truncate font-mono text-xs text-subtle">{item.detail}</span>}
                {item.shortcut && <kbd className="ml-auto shrink-0 rounded border border-line px-1.5 font-mono text-2xs text-subtle">{shortcutLabel(item.shortcut)}</kbd>}
              </div>
            );
          }}
        />
      )}
    </>
  );
}

/** One searchable list of actions, hosts and snippets; it has the keyboard while open. */
export function CommandPalette() {
  const open = useDialogStore((state) => state.palette);
  const setOpen = useDialogStore((state) => state.setPalette);
  const giveFocusBack = useFocusReturn(open);
  return (
    <RadixDialog.Root open={open} onOpenChange={setOpen}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <RadixDialog.Content
          data-testid="command-palette"
          aria-describedby={undefined}
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            giveFocusBack();
          }}
          className="fixed left-1/2 top-[14vh] z-50 w-[calc(100vw-2rem)] max-w-xl -translate-x-1/2 overflow-hidden rounded-xl border border-line bg-surface shadow-2xl focus:outline-none"
        >
          <RadixDialog.Title className="sr-only">Command palette</RadixDialog.Title>
          {open && <PaletteBody />}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
