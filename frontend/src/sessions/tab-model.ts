// Tabs and panes as plain data, and the pure steps the session store takes on them.
import type { LocalPtySessionInfo, RememberedRequest, SessionInfo } from '../lib/records';
import type { StoredPaneSession, StoredTab, StoredTabs, TabKind } from '../lib/view-storage';
import { firstLeafId, leaf, leafIds, newLayoutId, type PaneTree } from './pane-tree';

export type { TabKind };
export type ReconnectTimer = ReturnType<typeof setTimeout>;

export interface Pane {
  paneId: string;
  kind: TabKind;
  sessionId: string | null;
  hostId: string | null;
  hostLabel: string | null;
  status: string;
  request: RememberedRequest | null;
  reconnectAttempts: number;
  reconnectTimer: ReconnectTimer | null;
}

export interface Tab {
  id: string;
  kind: TabKind;
  title: string;
  layout: PaneTree;
  focusedPaneId: string;
  panes: Record<string, Pane>;
  /** The view tabs' session they were opened from. */
  linkedSessionId: string | null;
  // Mirror of the focused pane, recomputed after every change.
  sessionId: string | null;
  hostId: string | null;
  hostLabel: string | null;
  status: string;
  reconnectAttempts: number;
  request: RememberedRequest | null;
}

export const LOCAL_TITLE = 'Local';

/** Statuses of a session that is alive or on its way there. */
export const LIVE_STATUSES: readonly string[] = ['connected', 'connecting', 'authenticating', 'opening_pty'];
export const BUSY_STATUSES: readonly string[] = ['connecting', 'authenticating', 'opening_pty', 'reconnecting'];
export const ENDED_STATUSES: readonly string[] = ['disconnected', 'failed'];

export const isLiveStatus = (status: string): boolean => LIVE_STATUSES.includes(status);
export const isTerminalKind = (kind: TabKind): boolean => kind === 'ssh' || kind === 'local';

export function newTabId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `tab-${Date.now()}`;
}

/** Local terminal statuses as session states. */
export function mapLocalStatus(status: string | undefined): string {
  switch (status) {
    case 'starting':
      return 'connecting';
    case 'running':
      return 'connected';
    case 'exited':
      return 'disconnected';
    case 'failed':
      return 'failed';
    default:
      return 'idle';
  }
}

export function newPane(kind: TabKind, fields: Partial<Omit<Pane, 'paneId' | 'kind'>> = {}, paneId = newLayoutId()): Pane {
  return {
    paneId,
    kind,
    sessionId: null,
    hostId: null,
    hostLabel: null,
    status: 'idle',
    request: null,
    reconnectAttempts: 0,
    reconnectTimer: null,
    ...fields,
  };
}

export function withMirror(tab: Tab): Tab {
  const pane = tab.panes[tab.focusedPaneId];
  return {
    ...tab,
    sessionId: pane?.sessionId ?? null,
    hostId: pane?.hostId ?? null,
    hostLabel: pane?.hostLabel ?? tab.title,
    status: pane?.status ?? 'idle',
    reconnectAttempts: pane?.reconnectAttempts ?? 0,
    request: pane?.request ?? null,
  };
}

export function newTab(kind: TabKind, title: string, pane: Pane, fields: Partial<Pick<Tab, 'id' | 'linkedSessionId'>> = {}): Tab {
  return withMirror({
    id: fields.id ?? newTabId(),
    kind,
    title,
    layout: leaf(pane.paneId),
    focusedPaneId: pane.paneId,
    panes: { [pane.paneId]: pane },
    linkedSessionId: fields.linkedSessionId ?? null,
    sessionId: null,
    hostId: null,
    hostLabel: null,
    status: 'idle',
    reconnectAttempts: 0,
    request: null,
  });
}

export function patchPane(tab: Tab, paneId: string, patch: Partial<Pane>): Tab {
  const pane = tab.panes[paneId];
  if (!pane) return tab;
  return withMirror({ ...tab, panes: { ...tab.panes, [paneId]: { ...pane, ...patch } } });
}

export const panesOf = (tab: Tab): Pane[] => leafIds(tab.layout).flatMap((id) => (tab.panes[id] ? [tab.panes[id]] : []));

export function findSessionPane(tabs: readonly Tab[], sessionId: string): { tab: Tab; pane: Pane } | null {
  for (const tab of tabs) {
    for (const pane of panesOf(tab)) if (pane.sessionId === sessionId) return { tab, pane };
  }
  return null;
}

export function findPane(tabs: readonly Tab[], paneId: string): { tab: Tab; pane: Pane } | null {
  for (const tab of tabs) {
    const pane = tab.panes[paneId];
    if (pane) return { tab, pane };
  }
  return null;
}

/** The session a tab brings along when it becomes active. */
export const sessionOfTab = (tab: Tab | undefined): string | null =>
  tab ? (isTerminalKind(tab.kind) ? tab.sessionId : tab.linkedSessionId) : null;

/**
 * Every pane showing the session loses it and shows "disconnected"; a one-pane tab left without
 * any session is dropped. Returns the timers of those panes so the caller can clear them.
 */
export function dropSessionFromTabs(tabs: readonly Tab[], sessionId: string): { tabs: Tab[]; timers: ReconnectTimer[] } {
  const timers: ReconnectTimer[] = [];
  const next: Tab[] = [];
  for (const tab of tabs) {
    const hit = panesOf(tab).filter((pane) => pane.sessionId === sessionId);
    if (hit.length === 0) {
      next.push(tab);
      continue;
    }
    let updated = tab;
    for (const pane of hit) {
      if (pane.reconnectTimer !== null) timers.push(pane.reconnectTimer);
      updated = patchPane(updated, pane.paneId, { sessionId: null, status: 'disconnected', reconnectTimer: null });
    }
    const holdsSession = panesOf(updated).some((pane) => pane.sessionId !== null);
    if (holdsSession || leafIds(updated.layout).length > 1) next.push(updated);
  }
  return { tabs: next, timers };
}

/** The active tab after a change: kept when it still exists, else the last tab. */
export function keepActiveTab(tabs: readonly Tab[], activeTabId: string | null): string | null {
  if (activeTabId && tabs.some((tab) => tab.id === activeTabId)) return activeTabId;
  return tabs.at(-1)?.id ?? null;
}

/** The tabs that work on the SSH session they were opened from. */
const LINKED_KINDS: readonly TabKind[] = ['sftp', 'forwards'];

const VIEW_TITLE_SUFFIX: Partial<Record<TabKind, string>> = { sftp: ' (SFTP)', forwards: ' (Forwards)' };

function restoreTab(stored: StoredTab): Tab {
  const layout = stored.layout ?? leaf(newLayoutId());
  const holdsHost = stored.kind !== 'local';
  const status = isTerminalKind(stored.kind) ? 'disconnected' : 'connected';
  const suffix = VIEW_TITLE_SUFFIX[stored.kind] ?? '';
  const title = suffix && !stored.hostLabel.endsWith(suffix) ? stored.hostLabel + suffix : stored.hostLabel;
  // The list keeps the title; the pane names the host alone, as it did before the reload.
  const hostLabel = suffix && stored.hostLabel.endsWith(suffix) ? stored.hostLabel.slice(0, -suffix.length) : stored.hostLabel;
  const panes: Record<string, Pane> = {};
  for (const id of leafIds(layout)) {
    // A local shell opened in a pane of an SSH tab comes back as a local pane, not as the tab's kind.
    if (stored.kind === 'ssh' && stored.paneSessions[id]?.kind === 'local') {
      panes[id] = newPane('local', { hostLabel: LOCAL_TITLE, status }, id);
      continue;
    }
    panes[id] = newPane(
      stored.kind,
      { hostId: holdsHost && stored.hostId !== '' ? stored.hostId : null, hostLabel, status },
      id,
    );
  }
  return withMirror({
    ...newTab(stored.kind, title, newPane(stored.kind), { id: stored.sessionId, linkedSessionId: LINKED_KINDS.includes(stored.kind) ? (stored.linkedSessionId ?? null) : null }),
    layout,
    panes,
    focusedPaneId: firstLeafId(layout),
  });
}

const uniqueTabs = (stored: StoredTabs): StoredTab[] => {
  const seen = new Set<string>();
  return stored.tabs.filter((tab) => !seen.has(tab.sessionId) && seen.add(tab.sessionId));
};

/** Tabs rebuilt from the remembered list: empty panes, nothing connected. */
export function restoreTabs(stored: StoredTabs): Tab[] {
  return uniqueTabs(stored).map(restoreTab);
}

/** Pane id → the session the pane held before the page was reloaded. */
export function storedPaneSessions(stored: StoredTabs): Record<string, StoredPaneSession> {
  const claims: Record<string, StoredPaneSession> = {};
  for (const tab of uniqueTabs(stored)) {
    if (!isTerminalKind(tab.kind) || !tab.layout) continue;
    for (const paneId of leafIds(tab.layout)) {
      const claim = tab.paneSessions[paneId];
      if (claim) claims[paneId] = claim;
    }
  }
  return claims;
}

export interface LiveSessions {
  ssh: ReadonlyMap<string, SessionInfo>;
  /** Null when the local terminals could not be listed: local claims are then left alone. */
  local: ReadonlyMap<string, LocalPtySessionInfo> | null;
}

/**
 * Every empty pane whose remembered session is still alive in the core takes it again; the
 * rest stay empty. Returns the tabs and the ids of the sessions now held by a pane.
 */
export function reattachPanes(
  tabs: readonly Tab[],
  claims: Readonly<Record<string, StoredPaneSession>>,
  live: LiveSessions,
  requestFor: (hostId: string) => RememberedRequest | null,
): { tabs: Tab[]; held: Set<string> } {
  const held = new Set<string>();
  const next = tabs.map((tab) => {
    if (!isTerminalKind(tab.kind)) return tab;
    let updated = tab;
    for (const pane of panesOf(tab)) {
      if (pane.sessionId) {
        held.add(pane.sessionId);
        continue;
      }
      const claim = claims[pane.paneId];
      if (!claim || held.has(claim.sessionId)) continue;
      if (claim.kind === 'ssh') {
        const info = live.ssh.get(claim.sessionId);
        if (!info) continue;
        updated = patchPane(updated, pane.paneId, {
          kind: 'ssh',
          sessionId: info.id,
          hostId: info.hostId,
          hostLabel: info.hostLabel || pane.hostLabel,
          status: info.status,
          request: requestFor(info.hostId),
        });
      } else {
        const info = live.local?.get(claim.sessionId);
        if (!info) continue;
        updated = patchPane(updated, pane.paneId, {
          kind: 'local',
          sessionId: info.id,
          hostId: null,
          hostLabel: LOCAL_TITLE,
          status: mapLocalStatus(info.status ?? 'running'),
          request: null,
        });
      }
      held.add(claim.sessionId);
    }
    return updated;
  });
  return { tabs: next, held };
}

/** Whether a tab shows the host: one of its panes does, or it is the host's file or forwards view. */
export function isTabOfHost(tab: Tab, hostId: string): boolean {
  if (isTerminalKind(tab.kind)) return panesOf(tab).some((pane) => pane.hostId === hostId);
  return tab.kind !== 'deploy' && tab.hostId === hostId;
}

export const hostHasTab = (tabs: readonly Tab[], hostId: string): boolean => tabs.some((tab) => isTabOfHost(tab, hostId));

/** The status a tab shows in the strip: connected while any of its panes is, else busy while one is. */
export function stripStatus(tab: Tab): string {
  if (!isTerminalKind(tab.kind)) return tab.status;
  const statuses = panesOf(tab).map((pane) => pane.status);
  if (statuses.includes('connected')) return 'connected';
  return statuses.find((status) => BUSY_STATUSES.includes(status)) ?? tab.status;
}

/**
 * The session the toolbar of a tab acts on: the active session when a pane of the tab holds it,
 * else the focused pane's, else a connected pane's, so Disconnect stays reachable after a split.
 */
export function toolbarSession(
  tab: Tab,
  activeSessionId: string | null,
  sessions: Readonly<Record<string, SessionInfo>>,
): { sessionId: string | null; status: string } {
  const panes = panesOf(tab);
  const pane =
    panes.find((p) => activeSessionId !== null && p.sessionId === activeSessionId) ??
    (tab.sessionId ? tab.panes[tab.focusedPaneId] : undefined) ??
    panes.find((p) => p.sessionId !== null && p.status === 'connected');
  if (!pane?.sessionId) return { sessionId: null, status: tab.status || 'idle' };
  return { sessionId: pane.sessionId, status: sessions[pane.sessionId]?.status ?? pane.status };
}

export interface ErrorLines {
  byHost: Readonly<Record<string, string>>;
  byTab: Readonly<Record<string, string>>;
  bySession: Readonly<Record<string, string>>;
}

/** The error line of one tab: a failed connect of one of its hosts, a failed action in it, an error of one of its sessions. */
export function tabErrorLine(tab: Tab, errors: ErrorLines): string | null {
  const focused = tab.panes[tab.focusedPaneId];
  const panes = focused ? [focused, ...panesOf(tab).filter((pane) => pane !== focused)] : panesOf(tab);
  const hostIds = [...panes.map((pane) => pane.hostId), tab.kind === 'ssh' ? tab.hostId : null];
  const lines = [
    ...hostIds.map((hostId) => (hostId ? errors.byHost[hostId] : undefined)),
    errors.byTab[tab.id],
    ...panes.map((pane) => (pane.sessionId ? errors.bySession[pane.sessionId] : undefined)),
  ];
  return lines.find((line) => line !== undefined) ?? null;
}

export function serializeTabs(tabs: readonly Tab[], activeTabId: string | null): StoredTabs {
  return {
    tabs: tabs.map((tab) => ({
      sessionId: tab.id,
      hostId: tab.hostId ?? panesOf(tab).find((pane) => pane.hostId !== null)?.hostId ?? '',
      hostLabel: tab.title,
      cols: 80,
      rows: 24,
      kind: tab.kind,
      layout: tab.layout,
      paneSessions: Object.fromEntries(
        panesOf(tab).flatMap((pane) =>
          pane.sessionId && (pane.kind === 'ssh' || pane.kind === 'local')
            ? [[pane.paneId, { sessionId: pane.sessionId, kind: pane.kind }]]
            : [],
        ),
      ),
      ...(LINKED_KINDS.includes(tab.kind) && tab.linkedSessionId ? { linkedSessionId: tab.linkedSessionId } : {}),
    })),
    activeSessionId: activeTabId,
  };
}
