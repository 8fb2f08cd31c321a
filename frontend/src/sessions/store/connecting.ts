/**
 * Opening sessions: a host's tab, a local terminal, a session bound to a pane, and the one way a
 * new session takes a pane's place (`placeSession`, shared with the reconnect).
 */
import { AppCommandError, messageOf } from '../../lib/command-error';
import { isDesktopShell } from '../../lib/command-client';
import { localPtyOpen } from '../../lib/local-terminal-commands';
import type { ConnectRequest, LocalPtySessionInfo, SessionInfo } from '../../lib/records';
import { sshConnect } from '../../lib/ssh-commands';
import { rememberedRequest } from '../../connection/connect-request';
import { currentSettings } from '../../settings/settings-store';
import { terminalOutput } from '../../terminal/terminal-output';
import { findPane, isLiveStatus, LOCAL_TITLE, mapLocalStatus, newPane, newTab, patchPane, withMirror } from '../tab-model';
import {
  activate,
  clearTimer,
  LOCAL_COMMAND_FAILED_MESSAGE,
  LOCAL_NEEDS_BRIDGE_MESSAGE,
  replaceTab,
  SSH_COMMAND_FAILED_MESSAGE,
  without,
  type SessionActions,
  type StoreAccess,
} from './state';

function localShellRequest() {
  const shell = currentSettings().localShell?.trim() ?? '';
  return shell === '' ? { cols: 80, rows: 24 } : { cols: 80, rows: 24, shell };
}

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

/**
 * Puts a new session into a pane in place of whatever ended there. A bind focuses the pane and
 * makes it active; a reconnect keeps focus and activation, except that a new session replacing
 * the active one becomes active.
 */
export function placeSession({ set, get }: StoreAccess, paneId: string, info: SessionInfo, request: ConnectRequest, mode: 'bind' | 'reconnect'): void {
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
}

export function connectingActions(access: StoreAccess): Pick<SessionActions, 'openTabForHost' | 'openLocalTab' | 'bindSessionToPane' | 'bindLocalToPane'> {
  const { set, get } = access;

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

  return {
    openTabForHost: async (request) => {
      const existing = get().tabs.find((tab) => tab.kind === 'ssh' && tab.hostId === request.hostId);
      if (existing) {
        activate(access, existing.id);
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

    bindSessionToPane: async (tabId, paneId, request) => {
      const info = await connect(request);
      if (!get().tabs.find((tab) => tab.id === tabId)?.panes[paneId]) {
        // The pane went away while connecting; the session still belongs on screen.
        set((state) => ({ sessions: { ...state.sessions, [info.id]: info } }));
        return info;
      }
      placeSession(access, paneId, info, request, 'bind');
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
  };
}
