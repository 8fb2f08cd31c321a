import { create } from 'zustand';
import { AppCommandError, messageOf } from '../lib/command-error';
import { isDesktopShell } from '../lib/command-client';
import { localPtyClose, localPtyList, localPtyOpen } from '../lib/local-terminal-commands';
import type { ConnectRequest, LocalPtySessionInfo, RememberedRequest, SessionInfo } from '../lib/records';
import { sessionsList, sshConnect, sshDisconnect } from '../lib/ssh-commands';
import type { StoredPaneSession, StoredTabs, TabKind } from '../lib/view-storage';
import { nextReconnectAttempt, reconnectAfterDrop } from '../connection/reconnect-policy';
import { rememberedRequest } from '../connection/connect-request';
import { currentSettings } from '../settings/settings-store';
import { terminalOutput } from '../terminal/terminal-output';
import { countLeaves, firstLeafId, neighbourLeafId, newLayoutId, removeLeaf, setSplitRatio, splitLeaf, type SplitDirection } from './pane-tree';
import {
  dropSessionFromTabs,
  findPane,
  findSessionPane,
  isLiveStatus,
  isTabOfHost,
  isTerminalKind,
  keepActiveTab,
  LOCAL_TITLE,
  mapLocalStatus,
  newPane,
  newTab,
  panesOf,
  patchPane,
  reattachPanes,
  restoreTabs,
  sessionOfTab,
  storedPaneSessions,
  withMirror,
  type Pane,
  type Tab,
} from './tab-model';

export const SSH_COMMAND_FAILED_MESSAGE = 'The SSH command failed.';
export const LOCAL_COMMAND_FAILED_MESSAGE = 'The local terminal command failed.';
export const LOCAL_NEEDS_BRIDGE_MESSAGE = 'Local terminals require the desktop bridge.';

interface SessionData {
  sessions: Record<string, SessionInfo>;
  tabs: Tab[];
  activeTabId: string | null;
  activeSessionId: string | null;
  pendingByHostId: Record<string, string>;
  errorBySession: Record<string, string>;
  /** Failures of actions taken in a tab (a reconnect, a shell opened in a pane). */
  errorByTab: Record<string, string>;
  lastError: string | null;
  /** Pane id → the session it showed before a reload, until the core has been asked about it. */
  paneClaims: Record<string, StoredPaneSession>;
}

export type CloseTabOutcome = 'closed' | 'needs-confirmation';

interface SessionActions {
  openTabForHost: (request: ConnectRequest) => Promise<SessionInfo>;
  openLocalTab: () => Promise<void>;
  openViewTab: (kind: Exclude<TabKind, 'ssh' | 'local'>, host: { hostId: string | null; hostLabel: string }, linkedSessionId?: string | null) => void;
  setActiveTab: (tabId: string) => void;
  setActiveSession: (sessionId: string) => void;
  focusPane: (tabId: string, paneId: string) => void;
  splitFocusedPane: (direction: SplitDirection) => string | null;
  closeFocusedPane: () => Promise<void>;
  closePane: (tabId: string, paneId: string) => Promise<void>;
  setSplitRatio: (tabId: string, splitId: string, ratio: number) => void;
  bindSessionToPane: (tabId: string, paneId: string, request: ConnectRequest) => Promise<SessionInfo>;
  bindLocalToPane: (tabId: string, paneId: string) => Promise<void>;
  disconnectSession: (sessionId: string) => Promise<void>;
  removeSession: (sessionId: string) => void;
  closeTab: (tabId: string) => CloseTabOutcome;
  closeTabDisconnecting: (tabId: string) => Promise<void>;
  refreshFromCore: (requestFor?: (hostId: string) => RememberedRequest | null) => Promise<void>;
  closeHostTabs: (hostId: string) => Promise<void>;
  restoreFromStorage: (stored: StoredTabs) => string | null;
  replaceTabs: (stored: StoredTabs) => void;
  applyError: (sessionId: string, message: string) => void;
  applySessionStatus: (sessionId: string, status: string, reason?: string | null) => void;
  applyLocalStatus: (sessionId: string, status: string) => void;
  reconnectSession: (sessionId: string, options?: { automatic?: boolean }) => Promise<void>;
  clearLastError: () => void;
}

export type SessionStore = SessionData & SessionActions;

const INITIAL_DATA: SessionData = {
  sessions: {},
  tabs: [],
  activeTabId: null,
  activeSessionId: null,
  pendingByHostId: {},
  errorBySession: {},
  errorByTab: {},
  lastError: null,
  paneClaims: {},
};

const clearTimer = (pane: Pane | undefined) => {
  if (pane?.reconnectTimer != null) clearTimeout(pane.reconnectTimer);
};

const replaceTab = (tabs: Tab[], tab: Tab): Tab[] => tabs.map((t) => (t.id === tab.id ? tab : t));

function localShellRequest() {
  const shell = currentSettings().localShell?.trim() ?? '';
  return shell === '' ? { cols: 80, rows: 24 } : { cols: 80, rows: 24, shell };
}

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

export const useSessionStore = create<SessionStore>()((set, get) => {
  const activate = (tabId: string | null, sessionId?: string | null) => {
    const tab = get().tabs.find((t) => t.id === tabId);
    set({ activeTabId: tab?.id ?? null, activeSessionId: sessionId !== undefined ? sessionId : sessionOfTab(tab) });
  };

  const updatePane = (paneId: string, patch: Partial<Pane>) => {
    const found = findPane(get().tabs, paneId);
    if (found) set({ tabs: replaceTab(get().tabs, patchPane(found.tab, paneId, patch)) });
  };

  const cancelReconnect = (paneId: string, resetAttempts: boolean) => {
    const found = findPane(get().tabs, paneId);
    if (!found) return;
    clearTimer(found.pane);
    updatePane(paneId, resetAttempts ? { reconnectTimer: null, reconnectAttempts: 0 } : { reconnectTimer: null });
  };

  const scheduleReconnect = (pane: Pane, attempt: { delayMs: number; attempts: number }) => {
    clearTimer(pane);
    const sessionId = pane.sessionId;
    if (!sessionId) return;
    const timer = setTimeout(() => {
      updatePane(pane.paneId, { reconnectTimer: null });
      void get().reconnectSession(sessionId, { automatic: true });
    }, attempt.delayMs);
    updatePane(pane.paneId, { status: 'reconnecting', reconnectAttempts: attempt.attempts, reconnectTimer: timer });
  };

  /**
   * Puts a new session into a pane in place of whatever ended there. A bind focuses the pane and
   * makes it active; a reconnect keeps focus and activation, except that a new session replacing
   * the active one becomes active.
   */
  const placeSession = (paneId: string, info: SessionInfo, request: ConnectRequest, mode: 'bind' | 'reconnect') => {
    const { tabs, sessions, pendingByHostId, errorBySession, activeTabId, activeSessionId } = get();
    const found = findPane(tabs, paneId);
    if (!found) return;
    const { tab, pane } = found;
    clearTimer(pane);
    const old = pane.sessionId;
    const replaced = old !== null && old !== info.id;
    const patched = patchPane(tab, paneId, {
      kind: 'ssh',
      sessionId: info.id,
      hostId: request.hostId,
      hostLabel: info.hostLabel || request.hostLabel,
      status: info.status,
      request: rememberedRequest(request),
      reconnectAttempts: 0,
      reconnectTimer: null,
    });
    const updated = withMirror({
      ...patched,
      kind: 'ssh',
      title: tab.title === LOCAL_TITLE ? request.hostLabel : tab.title,
      focusedPaneId: mode === 'bind' ? paneId : tab.focusedPaneId,
    });
    if (replaced) terminalOutput.drop(old);
    set({
      tabs: replaceTab(tabs, updated),
      errorByTab: without(get().errorByTab, tab.id),
      sessions: { ...(replaced ? without(sessions, old) : sessions), [info.id]: info },
      pendingByHostId: { ...pendingByHostId, [request.hostId]: info.id },
      errorBySession: replaced ? without(errorBySession, old) : errorBySession,
      activeTabId: mode === 'bind' ? tab.id : activeTabId,
      activeSessionId: mode === 'bind' || (old !== null && activeSessionId === old) ? info.id : activeSessionId,
      lastError: null,
    });
  };

  const connect = async (request: ConnectRequest): Promise<SessionInfo> => {
    try {
      return await sshConnect(request);
    } catch (error) {
      set({ lastError: messageOf(error, SSH_COMMAND_FAILED_MESSAGE) });
      throw error;
    }
  };

  const openLocal = async () => {
    try {
      if (!isDesktopShell()) throw new AppCommandError(LOCAL_NEEDS_BRIDGE_MESSAGE, 'PREVIEW');
      return await localPtyOpen(localShellRequest());
    } catch (error) {
      set({ lastError: messageOf(error, LOCAL_COMMAND_FAILED_MESSAGE) });
      throw error;
    }
  };

  const localPaneFields = (info: LocalPtySessionInfo) => ({
    kind: 'local' as const,
    sessionId: info.id,
    hostId: null,
    hostLabel: LOCAL_TITLE,
    status: mapLocalStatus(info.status),
    request: null,
    reconnectAttempts: 0,
    reconnectTimer: null,
  });

  return {
    ...INITIAL_DATA,

    openTabForHost: async (request) => {
      const existing = get().tabs.find((tab) => tab.kind === 'ssh' && tab.hostId === request.hostId);
      if (existing) {
        activate(existing.id);
        if (existing.sessionId && isLiveStatus(existing.status)) {
          return (
            get().sessions[existing.sessionId] ?? {
              id: existing.sessionId,
              hostId: request.hostId,
              hostLabel: request.hostLabel,
              status: existing.status,
            }
          );
        }
        if (existing.sessionId) {
          // The session there ended: connect the pane again, with what the user just gave.
          return get().bindSessionToPane(existing.id, existing.focusedPaneId, request);
        }
      }
      const info = await connect(request);
      const pane = newPane('ssh', {
        sessionId: info.id,
        hostId: request.hostId,
        hostLabel: info.hostLabel || request.hostLabel,
        status: info.status,
        request: rememberedRequest(request),
      });
      const tab = newTab('ssh', info.hostLabel || request.hostLabel, pane);
      set((state) => ({
        tabs: [...state.tabs, tab],
        sessions: { ...state.sessions, [info.id]: info },
        pendingByHostId: { ...state.pendingByHostId, [request.hostId]: info.id },
        activeTabId: tab.id,
        activeSessionId: info.id,
      }));
      return info;
    },

    openLocalTab: async () => {
      const info = await openLocal();
      const tab = newTab('local', LOCAL_TITLE, newPane('local', localPaneFields(info)));
      set((state) => ({ tabs: [...state.tabs, tab], activeTabId: tab.id, activeSessionId: info.id }));
    },

    openViewTab: (kind, host, linkedSessionId = null) => {
      const existing = get().tabs.find(
        (tab) => tab.kind === kind && (kind === 'deploy' && host.hostId === null ? true : tab.hostId === host.hostId),
      );
      if (existing) {
        // Opened again from a session that replaced the one it was linked to (a reconnect): follow it.
        const relinked = kind !== 'deploy' && linkedSessionId && linkedSessionId !== existing.linkedSessionId ? { ...existing, linkedSessionId } : existing;
        if (relinked !== existing) set((state) => ({ tabs: replaceTab(state.tabs, relinked) }));
        activate(relinked.id, relinked.linkedSessionId ?? get().activeSessionId);
        return;
      }
      const title = kind === 'sftp' ? `${host.hostLabel} (SFTP)` : kind === 'forwards' ? `${host.hostLabel} (Forwards)` : 'Deploy';
      const pane = newPane(kind, { hostId: host.hostId, hostLabel: host.hostLabel, status: 'connected' });
      const linked = kind === 'deploy' ? null : linkedSessionId;
      const tab = newTab(kind, title, pane, { linkedSessionId: linked });
      set((state) => ({
        tabs: [...state.tabs, tab],
        activeTabId: tab.id,
        activeSessionId: linked ?? state.activeSessionId,
      }));
    },

    setActiveTab: (tabId) => activate(tabId),

    setActiveSession: (sessionId) => {
      const found = findSessionPane(get().tabs, sessionId);
      set({ activeSessionId: sessionId, activeTabId: found?.tab.id ?? get().activeTabId });
    },

    focusPane: (tabId, paneId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      const pane = tab?.panes[paneId];
      if (!tab || !pane) return;
      const focused = withMirror({ ...tab, focusedPaneId: paneId });
      set((state) => ({
        tabs: replaceTab(state.tabs, focused),
        activeTabId: tabId,
        activeSessionId: pane.sessionId ?? state.activeSessionId,
      }));
    },

    splitFocusedPane: (direction) => {
      const tab = get().tabs.find((t) => t.id === get().activeTabId);
      if (!tab || !isTerminalKind(tab.kind)) return null;
      const pane = newPane(tab.kind, tab.kind === 'local' ? { hostLabel: LOCAL_TITLE } : {});
      const layout = splitLeaf(tab.layout, tab.focusedPaneId, direction, { splitId: newLayoutId(), newLeafId: pane.paneId });
      if (!layout) return null;
      const split = withMirror({ ...tab, layout, panes: { ...tab.panes, [pane.paneId]: pane }, focusedPaneId: pane.paneId });
      set((state) => ({ tabs: replaceTab(state.tabs, split), activeSessionId: null }));
      return pane.paneId;
    },

    closeFocusedPane: async () => {
      const tab = get().tabs.find((t) => t.id === get().activeTabId);
      if (tab) await get().closePane(tab.id, tab.focusedPaneId);
    },

    closePane: async (tabId, paneId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      const pane = tab?.panes[paneId];
      if (!tab || !pane) return;
      if (countLeaves(tab.layout) === 1) {
        if (pane.sessionId) await get().disconnectSession(pane.sessionId);
        else get().closeTab(tab.id);
        return;
      }
      // The pane beside the closed one takes its place and the focus, not the tab's first pane.
      const neighbour = neighbourLeafId(tab.layout, paneId);
      if (pane.sessionId) await get().disconnectSession(pane.sessionId);
      const current = get().tabs.find((t) => t.id === tab.id);
      if (!current) return;
      const layout = removeLeaf(current.layout, paneId);
      if (!layout) return;
      clearTimer(current.panes[paneId]);
      const panes = without(current.panes, paneId);
      const focusedPaneId =
        current.focusedPaneId !== paneId && panes[current.focusedPaneId]
          ? current.focusedPaneId
          : neighbour && panes[neighbour]
            ? neighbour
            : firstLeafId(layout);
      const next = withMirror({ ...current, layout, panes, focusedPaneId });
      set((state) => ({
        tabs: replaceTab(state.tabs, next),
        activeSessionId: state.activeTabId === next.id ? next.sessionId : state.activeSessionId,
      }));
    },

    setSplitRatio: (tabId, splitId, ratio) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (tab) set((state) => ({ tabs: replaceTab(state.tabs, { ...tab, layout: setSplitRatio(tab.layout, splitId, ratio) }) }));
    },

    bindSessionToPane: async (tabId, paneId, request) => {
      const info = await connect(request);
      if (!get().tabs.find((tab) => tab.id === tabId)?.panes[paneId]) {
        // The pane went away while connecting; the session still belongs on screen.
        set((state) => ({ sessions: { ...state.sessions, [info.id]: info } }));
        return info;
      }
      placeSession(paneId, info, request, 'bind');
      return info;
    },

    bindLocalToPane: async (tabId, paneId) => {
      let info: LocalPtySessionInfo;
      try {
        info = await openLocal();
      } catch (error) {
        set((state) => ({ errorByTab: { ...state.errorByTab, [tabId]: messageOf(error, LOCAL_COMMAND_FAILED_MESSAGE) } }));
        throw error;
      }
      const tab = get().tabs.find((t) => t.id === tabId);
      if (!tab?.panes[paneId]) return;
      const bound = withMirror({ ...patchPane(tab, paneId, localPaneFields(info)), focusedPaneId: paneId });
      set((state) => ({
        tabs: replaceTab(state.tabs, bound),
        errorByTab: without(state.errorByTab, tabId),
        activeTabId: tabId,
        activeSessionId: info.id,
      }));
    },

    disconnectSession: async (sessionId) => {
      const found = findSessionPane(get().tabs, sessionId);
      if (found) cancelReconnect(found.pane.paneId, true);
      try {
        if (found?.pane.kind === 'local') await localPtyClose(sessionId);
        else await sshDisconnect(sessionId);
      } catch {
        // The session is dropped from the page either way.
      }
      get().removeSession(sessionId);
    },

    removeSession: (sessionId) => {
      const state = get();
      const { tabs, timers } = dropSessionFromTabs(state.tabs, sessionId);
      for (const timer of timers) clearTimeout(timer);
      const pendingByHostId = Object.fromEntries(Object.entries(state.pendingByHostId).filter(([, id]) => id !== sessionId));
      const activeTabId = keepActiveTab(tabs, state.activeTabId);
      terminalOutput.drop(sessionId);
      set({
        tabs,
        sessions: without(state.sessions, sessionId),
        pendingByHostId,
        errorBySession: without(state.errorBySession, sessionId),
        activeTabId,
        activeSessionId: sessionOfTab(tabs.find((tab) => tab.id === activeTabId)),
      });
    },

    closeTab: (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (!tab) return 'closed';
      if (isTerminalKind(tab.kind) && panesOf(tab).some((pane) => isLiveStatus(pane.status))) return 'needs-confirmation';
      for (const pane of panesOf(tab)) clearTimer(pane);
      const tabs = get().tabs.filter((t) => t.id !== tabId);
      set({ tabs, errorByTab: without(get().errorByTab, tabId) });
      if (get().activeTabId === tabId) activate(tabs.at(-1)?.id ?? null);
      return 'closed';
    },

    closeTabDisconnecting: async (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (!tab) return;
      for (const pane of panesOf(tab)) {
        if (pane.sessionId) await get().disconnectSession(pane.sessionId);
      }
      const rest = get().tabs.find((t) => t.id === tabId);
      if (!rest) return;
      for (const pane of panesOf(rest)) clearTimer(pane);
      const tabs = get().tabs.filter((t) => t.id !== tabId);
      set({ tabs, errorByTab: without(get().errorByTab, tabId) });
      if (get().activeTabId === tabId) activate(tabs.at(-1)?.id ?? null);
    },

    closeHostTabs: async (hostId) => {
      for (const tab of get().tabs.filter((t) => isTabOfHost(t, hostId))) {
        if (!isTerminalKind(tab.kind)) {
          get().closeTab(tab.id);
          continue;
        }
        // Other hosts' panes in a split tab stay; the tab goes only when it was this host's alone.
        for (const pane of panesOf(tab)) if (pane.hostId === hostId && pane.sessionId) await get().disconnectSession(pane.sessionId);
        const rest = get().tabs.find((t) => t.id === tab.id);
        if (rest && panesOf(rest).every((pane) => pane.hostId === hostId || (pane.hostId === null && pane.sessionId === null))) {
          get().closeTab(rest.id);
        }
      }
    },

    refreshFromCore: async (requestFor = () => null) => {
      let listed: SessionInfo[];
      const locals = localPtyList().catch(() => null);
      try {
        listed = await sessionsList();
      } catch (error) {
        set({ lastError: messageOf(error, SSH_COMMAND_FAILED_MESSAGE), paneClaims: {} });
        return;
      }
      const localList = await locals;
      const byId = new Map(listed.map((info) => [info.id, info]));
      const localById = localList ? new Map(localList.map((info) => [info.id, info])) : null;
      const checked = get().tabs.map((tab) => {
        if (!isTerminalKind(tab.kind)) return tab;
        let next = tab;
        for (const pane of panesOf(tab)) {
          if (pane.kind !== 'ssh' || !pane.sessionId) continue;
          const info = byId.get(pane.sessionId);
          next = patchPane(next, pane.paneId, info ? { status: info.status } : { sessionId: null, status: 'disconnected' });
        }
        return next;
      });
      const { tabs, held } = reattachPanes(checked, get().paneClaims, { ssh: byId, local: localById }, requestFor);
      // Sessions no pane claims would run on unseen: a reload must not leave them behind.
      const unclaimed = listed.filter((info) => !held.has(info.id));
      for (const info of unclaimed) void sshDisconnect(info.id).catch(() => undefined);
      for (const info of localList ?? []) if (!held.has(info.id)) void localPtyClose(info.id).catch(() => undefined);
      const kept = listed.filter((info) => held.has(info.id));
      const activeTabId = tabs.some((tab) => tab.id === get().activeTabId) ? get().activeTabId : (tabs[0]?.id ?? null);
      set({
        tabs,
        activeTabId,
        activeSessionId: sessionOfTab(tabs.find((tab) => tab.id === activeTabId)) ?? get().activeSessionId,
        sessions: Object.fromEntries(kept.map((info) => [info.id, info])),
        pendingByHostId: { ...get().pendingByHostId, ...Object.fromEntries(kept.map((info) => [info.hostId, info.id])) },
        paneClaims: {},
      });
    },

    restoreFromStorage: (stored) => {
      if (stored.tabs.length === 0 || get().tabs.length > 0) return null;
      const tabs = restoreTabs(stored);
      const active = tabs.find((tab) => tab.id === stored.activeSessionId);
      set({ tabs, activeTabId: active?.id ?? null, activeSessionId: null, paneClaims: storedPaneSessions(stored) });
      return active?.hostId ?? null;
    },

    replaceTabs: (stored) => {
      for (const tab of get().tabs) for (const pane of panesOf(tab)) clearTimer(pane);
      set({ tabs: [], activeTabId: null, activeSessionId: null, sessions: {}, errorByTab: {}, paneClaims: {} });
      get().restoreFromStorage(stored);
    },

    applyError: (sessionId, message) =>
      set((state) => ({ errorBySession: { ...state.errorBySession, [sessionId]: message }, lastError: message })),

    applySessionStatus: (sessionId, status, reason) => {
      set((state) => {
        const info = state.sessions[sessionId];
        const tabs = state.tabs.map((tab) =>
          panesOf(tab)
            .filter((pane) => pane.sessionId === sessionId)
            .reduce((next, pane) => patchPane(next, pane.paneId, { status }), tab),
        );
        return { tabs, sessions: info ? { ...state.sessions, [sessionId]: { ...info, status } } : state.sessions };
      });
      const found = findSessionPane(get().tabs, sessionId);
      const attempt = reconnectAfterDrop(found?.pane ?? null, status, reason, currentSettings().reconnectEnabled);
      if (found && attempt) scheduleReconnect(found.pane, attempt);
    },

    applyLocalStatus: (sessionId, status) => {
      const found = findSessionPane(get().tabs, sessionId);
      if (found) updatePane(found.pane.paneId, { status: mapLocalStatus(status) });
    },

    reconnectSession: async (sessionId, options = {}) => {
      const found = findSessionPane(get().tabs, sessionId);
      const request = found?.pane.request;
      if (!found || !request) return;
      const { pane } = found;
      cancelReconnect(pane.paneId, false);
      updatePane(pane.paneId, { status: 'connecting' });
      try {
        const info = await sshConnect({ ...request });
        const current = findSessionPane(get().tabs, sessionId);
        if (!current) {
          // The user closed the pane meanwhile: the new session is not wanted.
          void sshDisconnect(info.id).catch(() => undefined);
          return;
        }
        placeSession(pane.paneId, info, { ...request }, 'reconnect');
      } catch (error) {
        const message = messageOf(error, SSH_COMMAND_FAILED_MESSAGE);
        set((state) => ({ lastError: message, errorByTab: { ...state.errorByTab, [found.tab.id]: message } }));
        const current = findPane(get().tabs, pane.paneId);
        if (!current || current.pane.sessionId !== sessionId) return;
        updatePane(pane.paneId, { status: 'failed' });
        // An automatic attempt that fails schedules the next one until the attempts run out.
        const next = options.automatic ? nextReconnectAttempt(current.pane, currentSettings().reconnectEnabled) : null;
        if (next) scheduleReconnect({ ...current.pane, status: 'failed' }, next);
      }
    },

    clearLastError: () => set({ lastError: null }),
  };
});

/** The store as it was at page start, for tests. */
export function resetSessionStore(): void {
  for (const tab of useSessionStore.getState().tabs) for (const pane of panesOf(tab)) clearTimer(pane);
  useSessionStore.setState({ ...INITIAL_DATA });
}
