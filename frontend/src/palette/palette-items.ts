// What the command palette lists and how a search picks and ranks it. Matching and ranking are
// the palette library's fuzzy match over each item's value text.
import { defaultFilter } from 'cmdk';
import type { Group, Host, Snippet } from '../lib/records';
import type { TabAction, TabActionId } from '../sessions/tab-actions';
import { firstLine } from '../snippets/snippet-rules';
import type { ShortcutId } from './shortcuts';

export type PaletteGroup = 'Actions' | 'Hosts' | 'Snippets';

export interface PaletteItem {
  key: string;
  group: PaletteGroup;
  value: string;
  label: string;
  detail?: string;
  shortcut?: ShortcutId;
}

export interface PaletteAction {
  id: string;
  label: string;
  shortcut?: ShortcutId;
}

export const actionItem = (action: PaletteAction): PaletteItem => ({
  key: `action:${action.id}`,
  group: 'Actions',
  value: `${action.label} ${action.id}`,
  label: action.label,
  ...(action.shortcut ? { shortcut: action.shortcut } : {}),
});

// The toolbar's actions the palette offers while they can run; Deploy is already "Open Deploy panel".
const TAB_ACTIONS_IN_PALETTE: readonly TabActionId[] = ['split-vertical', 'split-horizontal', 'close-pane', 'files', 'forwards', 'disconnect', 'connect'];
const TAB_ACTION_SHORTCUTS: Partial<Record<TabActionId, ShortcutId>> = { 'split-vertical': 'split-vertical', 'split-horizontal': 'split-horizontal' };

/** The active tab's toolbar actions as palette items, under the buttons' names, after the page's own actions. */
export function tabActionItems(actions: readonly TabAction[]): PaletteItem[] {
  return actions
    .filter((action) => action.enabled && TAB_ACTIONS_IN_PALETTE.includes(action.id))
    .map((action) => {
      const shortcut = TAB_ACTION_SHORTCUTS[action.id];
      return { key: `tab:${action.id}`, group: 'Actions', value: `${action.label} ${action.id}`, label: action.label, ...(shortcut ? { shortcut } : {}) };
    });
}

export function hostGroupName(host: Host, groups: readonly Group[]): string {
  if (host.groupId === null) return 'Ungrouped';
  return groups.find((group) => group.id === host.groupId)?.name ?? 'Group';
}

export function hostItem(host: Host, groups: readonly Group[]): PaletteItem {
  const group = hostGroupName(host, groups);
  return {
    key: `host:${host.id}`,
    group: 'Hosts',
    value: [host.label, host.address, host.username, group, ...host.tags].join(' '),
    label: host.label,
    detail: `${host.username}@${host.address}:${host.port} · ${group}`,
  };
}

export const snippetItem = (snippet: Snippet): PaletteItem => ({
  key: `snippet:${snippet.id}`,
  group: 'Snippets',
  value: [snippet.name, snippet.command, ...snippet.tags].join(' '),
  label: snippet.name,
  detail: firstLine(snippet.command),
});

const GROUP_ORDER: readonly PaletteGroup[] = ['Actions', 'Hosts', 'Snippets'];

/**
 * The items a search keeps, best match first within each group, and the group holding the best
 * match first, as the library ranks them; an empty search keeps everything in order.
 */
export function searchPalette(items: readonly PaletteItem[], search: string): PaletteItem[] {
  const query = search.trim();
  if (query === '') return GROUP_ORDER.flatMap((group) => items.filter((item) => item.group === group));
  const groups = GROUP_ORDER.map((group) =>
    items
      .filter((item) => item.group === group)
      .map((item, index) => ({ item, index, score: defaultFilter(item.value, query) }))
      .filter((entry) => entry.score > 0)
      .sort((a, b) => b.score - a.score || a.index - b.index),
  );
  const best = (entries: Array<{ score: number }>) => entries[0]?.score ?? 0;
  return groups
    .map((entries, order) => ({ entries, order }))
    .sort((a, b) => best(b.entries) - best(a.entries) || a.order - b.order)
    .flatMap(({ entries }) => entries.map((entry) => entry.item));
}

export type PaletteRow = { type: 'heading'; group: PaletteGroup } | { type: 'item'; item: PaletteItem; index: number };

/** The rows of the list: a heading before each group that has items; `index` counts items only. */
export function paletteRows(items: readonly PaletteItem[]): PaletteRow[] {
  const rows: PaletteRow[] = [];
  items.forEach((item, index) => {
    if (items[index - 1]?.group !== item.group) rows.push({ type: 'heading', group: item.group });
    rows.push({ type: 'item', item, index });
  });
  return rows;
}
