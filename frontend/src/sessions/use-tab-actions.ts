// The toolbar's actions of a tab and what each one does, for the toolbar and the command palette alike.
import { useConnectionStore } from '../connection/connection-store';
import { openDeployPanel } from '../deploy/open-deploy';
import { useDialogStore } from '../frame/dialog-store';
import { useHostStore } from '../hosts/host-store';
import { currentSettings } from '../settings/settings-store';
import { useSessionStore } from './session-store';
import { tabActions, type TabAction, type TabActionId } from './tab-actions';
import { isLiveStatus, toolbarSession, type Tab } from './tab-model';

/** A live session in the pane is asked about as a disconnect is; an empty or ended pane closes at once. */
function requestClosePane(tab: Tab): void {
  const paneId = tab.focusedPaneId;
  const pane = tab.panes[paneId];
  if (pane?.sessionId && isLiveStatus(pane.status) && currentSettings().confirmDisconnect) useDialogStore.getState().setClosingPane({ tabId: tab.id, paneId });
  else void useSessionStore.getState().closePane(tab.id, paneId);
}

export interface TabActions {
  actions: TabAction[];
  /** The toolbar's session, the one Files, Port forwards and Disconnect act on. */
  sessionId: string | null;
  status: string;
  run: (id: TabActionId) => void;
}

export function useTabActions(tab: Tab | undefined): TabActions {
  const sessions = useSessionStore((state) => state.sessions);
  const activeSessionId = useSessionStore((state) => state.activeSessionId);
  const busy = useConnectionStore((state) => state.busy);
  const hosts = useHostStore((state) => state.hosts);
  if (!tab) return { actions: [], sessionId: null, status: 'idle', run: () => undefined };

  const { sessionId, status } = toolbarSession(tab, activeSessionId, sessions);
  const host = tab.kind === 'ssh' ? hosts.find((h) => h.id === tab.hostId) : undefined;
  const actions = tabActions({ tab, sessionId, status, hostKnown: host !== undefined, connectBusy: busy });
  const viewHost = { hostId: tab.hostId ?? null, hostLabel: host?.label ?? tab.hostLabel ?? tab.title };

  const run = (id: TabActionId) => {
    if (!actions.some((action) => action.id === id && action.enabled)) return;
    const store = useSessionStore.getState();
    switch (id) {
      case 'split-vertical':
      case 'split-horizontal':
        store.splitFocusedPane(id === 'split-vertical' ? 'vertical' : 'horizontal');
        return;
      case 'close-pane':
        requestClosePane(tab);
        return;
      case 'deploy':
        openDeployPanel();
        return;
      case 'files':
      case 'forwards':
        store.openViewTab(id === 'files' ? 'sftp' : 'forwards', viewHost, sessionId);
        return;
      case 'disconnect':
        if (sessionId) useConnectionStore.getState().requestDisconnect(sessionId);
        return;
      case 'connect':
        if (host) void useConnectionStore.getState().connectHost(host, { targetPaneId: tab.focusedPaneId });
        return;
      case 'connecting':
        return;
    }
  };
  return { actions, sessionId, status, run };
}
