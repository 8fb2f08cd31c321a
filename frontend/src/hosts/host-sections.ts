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

function searchText(host: Host, groups: readonly Group[]): string {
  const groupName = host.groupId === null ? 'ungrouped' : (groups.find((g) => g.id === host.groupId)?.name ?? '');
  return [host.label, host.address, host.username, groupName, ...host.tags, host.notes ?? '']
    .filter((part) => part !== '')
    .join(' ')
    .toLowerCase();
}

export function hostPassesFilter(host: Host, groups: readonly Group[], org: HostOrg): boolean {
  if (org.groupId === '' && host.groupId) return false;
  if (org.groupId && host.groupId !== org.groupId) return false;
  if (org.tag !== null && !host.tags.includes(org.tag)) return false;
  const query = org.query.trim().toLowerCase();
  return query === '' || searchText(host, groups).includes(query);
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
  const shown = sortHosts(
    hosts.filter((host) => hostPassesFilter(host, groups, org)),
    org.sortMode,
    collator,
  );
  const known = new Set(groups.map((group) => group.id));
  const ungrouped = shown.filter((host) => !host.groupId || !known.has(host.groupId));
  const sections: HostSection[] = [];
  if (ungrouped.length > 0 || org.groupId === '') {
    sections.push({ key: 'ungrouped', groupId: null, title: UNGROUPED_TITLE, hosts: ungrouped });
  }
  const filtered = isFiltered(org);
  for (const group of sortGroups(groups, org.sortMode, collator)) {
    if (org.groupId !== null && org.groupId !== group.id) continue;
    const members = shown.filter((host) => host.groupId === group.id);
    if (members.length === 0 && filtered) continue;
    sections.push({ key: group.id, groupId: group.id, title: group.name, hosts: members });
  }
  return sections;
}

/** Every tag any host carries, once each, in collation order. */
export function allTags(hosts: readonly Host[], collator = defaultCollator): string[] {
  return [...new Set(hosts.flatMap((host) => host.tags))].sort(collator.compare);
}

export const hostAddressLine = (host: Pick<Host, 'username' | 'address' | 'port'>): string =>
  `${host.username}@${host.address}:${host.port}`;

export const HOST_DOT_FALLBACK = '#475569';
