/**
 * The close rules: a pane closes into its neighbour, the last pane takes its tab with it, a tab
 * with a live terminal asks first, and a deleted host's tabs go while other hosts' panes stay.
 * Every session a close ends is disconnected before the page drops it.
 */
import { localPtyClose } from '../../lib/local-terminal-commands';
import { sshDisconnect } from '../../lib/ssh-commands';
import { terminalOutput } from '../../terminal/terminal-output';
import { countLeaves, firstLeafId, neighbourLeafId, removeLeaf } from '../pane-tree';
import { dropSessionFromTabs, findSessionPane, isLiveStatus, isTabOfHost, isTerminalKind, keepActiveTab, panesOf, sessionOfTab, withMirror, type Tab } from '../tab-model';
import { cancelReconnect } from './reconnect';
import { activate, clearTimer, replaceTab, without, type SessionActions, type StoreAccess } from './state';

type ClosingActions = 'closeFocusedPane' | 'closePane' | 'disconnectSession' | 'removeSession' | 'closeTab' | 'closeTabDisconnecting' | 'closeHostTabs';

export function closingActions(access: StoreAccess): Pick<SessionActions, ClosingActions> {
  const { set, get } = access;

  /** Takes the tab off the strip; the last one left becomes active when it was. */
  const dropTab = (tab: Tab) => {
    for (const pane of panesOf(tab)) clearTimer(pane);
    const tabs = get().tabs.filter((t) => t.id !== tab.id);
    set({ tabs, errorByTab: without(get().errorByTab, tab.id) });
    if (get().activeTabId === tab.id) activate(access, tabs.at(-1)?.id ?? null);
  };

  return {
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

    disconnectSession: async (sessionId) => {
      const found = findSessionPane(get().tabs, sessionId);
      if (found) cancelReconnect(access, found.pane.paneId, true);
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
      dropTab(tab);
      return 'closed';
    },

    closeTabDisconnecting: async (tabId) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (!tab) return;
      for (const pane of panesOf(tab)) {
        if (pane.sessionId) await get().disconnectSession(pane.sessionId);
      }
      const rest = get().tabs.find((t) => t.id === tabId);
      if (rest) dropTab(rest);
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
  };
}
