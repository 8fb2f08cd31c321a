/**
 * What the core reports about sessions: their statuses and errors as events (a drop may start an
 * automatic reconnect), and the list of live sessions that a reloaded page matches to its panes.
 */
import { messageOf } from '../../lib/command-error';
import { localPtyClose, localPtyList } from '../../lib/local-terminal-commands';
import type { SessionInfo } from '../../lib/records';
import { sessionsList, sshDisconnect } from '../../lib/ssh-commands';
import { reconnectAfterDrop } from '../../connection/reconnect-policy';
import { currentSettings } from '../../settings/settings-store';
import { findSessionPane, isTerminalKind, mapLocalStatus, panesOf, patchPane, reattachPanes, sessionOfTab } from '../tab-model';
import { scheduleReconnect } from './reconnect';
import { SSH_COMMAND_FAILED_MESSAGE, updatePane, type SessionActions, type StoreAccess } from './state';

type ReportActions = 'refreshFromCore' | 'applyError' | 'applySessionStatus' | 'applyLocalStatus' | 'clearLastError';

export function coreReportActions(access: StoreAccess): Pick<SessionActions, ReportActions> {
  const { set, get } = access;
  return {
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
      if (found && attempt) scheduleReconnect(access, found.pane, attempt);
    },

    applyLocalStatus: (sessionId, status) => {
      const found = findSessionPane(get().tabs, sessionId);
      if (found) updatePane(access, found.pane.paneId, { status: mapLocalStatus(status) });
    },

    clearLastError: () => set({ lastError: null }),
  };
}
