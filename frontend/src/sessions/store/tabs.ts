/** Which tab is open and active: view tabs, activation, and the tabs restored after a reload. */
import { panesOf, newPane, newTab, findSessionPane, restoreTabs, storedPaneSessions } from '../tab-model';
import { activate, clearTimer, replaceTab, type SessionActions, type StoreAccess } from './state';

export function tabActions(access: StoreAccess): Pick<SessionActions, 'openViewTab' | 'setActiveTab' | 'setActiveSession' | 'restoreFromStorage' | 'replaceTabs'> {
  const { set, get } = access;
  return {
    openViewTab: (kind, host, linkedSessionId = null) => {
      const existing = get().tabs.find(
        (tab) => tab.kind === kind && (kind === 'deploy' && host.hostId === null ? true : tab.hostId === host.hostId),
      );
      if (existing) {
        // Opened again from a session that replaced the one it was linked to (a reconnect): follow it.
        const relinked = kind !== 'deploy' && linkedSessionId && linkedSessionId !== existing.linkedSessionId ? { ...existing, linkedSessionId } : existing;
        if (relinked !== existing) set((state) => ({ tabs: replaceTab(state.tabs, relinked) }));
        activate(access, relinked.id, relinked.linkedSessionId ?? get().activeSessionId);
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

    setActiveTab: (tabId) => activate(access, tabId),

    setActiveSession: (sessionId) => {
      const found = findSessionPane(get().tabs, sessionId);
      set({ activeSessionId: sessionId, activeTabId: found?.tab.id ?? get().activeTabId });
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
  };
}
