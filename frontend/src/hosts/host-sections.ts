// The sidebar's view of the saved hosts: filtered, searched, sorted and put into sections.
import type { Group, Host } from '../lib/records';
import type { HostOrg, HostSortMode } from '../lib/view-storage';

export const UNGROUPED_TITLE = 'Ungrouped';

export interface HostSection {
  key: string;
  /** Null for the "Ungrouped" section. */
  groupId: string | null;
  title: string;
  hosts: Host[];
}

export const SORT_MODE_LABELS: Readonly<Record<HostSortMode, string>> = {
  manual: 'Manual',
  alphabetical: 'A–Z',
  recent: 'Recent',
};

const NEXT_SORT_MODE: Readonly<Record<HostSortMode, HostSortMode>> = {
  manual: 'alphabetical',
  alphabetical: 'recent',
  recent: 'manual',
};

export const nextSortMode = (mode: HostSortMode): HostSortMode => NEXT_SORT_MODE[mode];

export const matchCountLabel = (count: number): string => `${count} ${count === 1 ? 'match' : 'matches'}`;

export const isFiltered = (org: HostOrg): boolean => org.query.trim() !== '' || org.groupId !== null || org.tag !== null;

const defaultCollator = new Intl.Collator();

// Group names by id, made once per pass over the hosts so that pass stays linear in their count.
type GroupNames = ReadonlyMap<string, string>;
const groupNamesOf = (groups: readonly Group[]): GroupNames => new Map(groups.map((group) => [group.id, group.name]));

function searchText(host: Host, names: GroupNames): string {
  const groupName = host.groupId === null ? 'ungrouped' : (names.get(host.groupId) ?? '');
  return [host.label, host.address, host.username, groupName, ...host.tags, host.notes ?? '']
    .filter((part) => part !== '')
    .join(' ')
    .toLowerCase();
}

function hostPassesFilter(host: Host, names: GroupNames, org: HostOrg): boolean {
  if (org.groupId === '' && host.groupId) return false;
  if (org.groupId && host.groupId !== org.groupId) return false;
  if (org.tag !== null && !host.tags.includes(org.tag)) return false;
  const query = org.query.trim().toLowerCase();
  return query === '' || searchText(host, names).includes(query);
}

export function sortHosts(hosts: readonly Host[], mode: HostSortMode, collator = defaultCollator): Host[] {
  const byLabel = (a: Host, b: Host) => collator.compare(a.label, b.label);
  const compare: Record<HostSortMode, (a: Host, b: Host) => number> = {
    alphabetical: byLabel,
    recent: (a, b) => (b.lastUsedAt ?? 0) - (a.lastUsedAt ?? 0) || byLabel(a, b),
    manual: (a, b) => a.sortOrder - b.sortOrder,
  };
  return [...hosts].sort(compare[mode]);
}

export function sortGroups(groups: readonly Group[], mode: HostSortMode, collator = defaultCollator): Group[] {
  return [...groups].sort(mode === 'alphabetical' ? (a, b) => collator.compare(a.name, b.name) : (a, b) => a.sortOrder - b.sortOrder);
}

export function hostSections(hosts: readonly Host[], groups: readonly Group[], org: HostOrg, collator = defaultCollator): HostSection[] {
  const names = groupNamesOf(groups);
  const shown = sortHosts(
    hosts.filter((host) => hostPassesFilter(host, names, org)),
    org.sortMode,
    collator,
  );
  const members = new Map<string, Host[]>(groups.map((group) => [group.id, []]));
  const ungrouped: Host[] = [];
  for (const host of shown) {
    const section = host.groupId ? members.get(host.groupId) : undefined;
    if (section) section.push(host);
    else ungrouped.push(host);
  }
  const sections: HostSection[] = [];
  if (ungrouped.length > 0 || org.groupId === '') {
    sections.push({ key: 'ungrouped', groupId: null, title: UNGROUPED_TITLE, hosts: ungrouped });
  }
  const filtered = isFiltered(org);
  for (const group of sortGroups(groups, org.sortMode, collator)) {
    if (org.groupId !== null && org.groupId !== group.id) continue;
    const hostsOfGroup = members.get(group.id) ?? [];
    if (hostsOfGroup.length === 0 && filtered) continue;
    sections.push({ key: group.id, groupId: group.id, title: group.name, hosts: hostsOfGroup });
  }
  return sections;
}

/** One line of the sidebar's list: a section's heading, its "no hosts" note, or a host. */
export type SidebarLine =
  | { kind: 'heading'; key: string; title: string; count: number; first: boolean }
  | { kind: 'empty'; key: string }
  | { kind: 'host'; key: string; host: Host };

/** The sections as the lines of one list, so that only the lines in view need drawing. */
export function sidebarLines(sections: readonly HostSection[]): SidebarLine[] {
  const lines: SidebarLine[] = [];
  sections.forEach((section, index) => {
    lines.push({ kind: 'heading', key: `heading:${section.key}`, title: section.title, count: section.hosts.length, first: index === 0 });
    if (section.hosts.length === 0) lines.push({ kind: 'empty', key: `empty:${section.key}` });
    for (const host of section.hosts) lines.push({ kind: 'host', key: `host:${host.id}`, host });
  });
  return lines;
}

/** Every tag any host carries, once each, in collation order. */
export function allTags(hosts: readonly Host[], collator = defaultCollator): string[] {
  return [...new Set(hosts.flatMap((host) => host.tags))].sort(collator.compare);
}

export const hostAddressLine = (host: Pick<Host, 'username' | 'address' | 'port'>): string =>
  `${host.username}@${host.address}:${host.port}`;

export const HOST_DOT_FALLBACK = '#475569';
