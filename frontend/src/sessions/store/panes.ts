/** The panes of a tab: focus, splitting and the split ratios. Closing a pane is in `closing.ts`. */
import { newLayoutId, setSplitRatio, splitLeaf } from '../pane-tree';
import { isTerminalKind, LOCAL_TITLE, newPane, withMirror } from '../tab-model';
import { replaceTab, type SessionActions, type StoreAccess } from './state';

export function paneActions({ set, get }: StoreAccess): Pick<SessionActions, 'focusPane' | 'splitFocusedPane' | 'setSplitRatio'> {
  return {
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

    setSplitRatio: (tabId, splitId, ratio) => {
      const tab = get().tabs.find((t) => t.id === tabId);
      if (tab) set((state) => ({ tabs: replaceTab(state.tabs, { ...tab, layout: setSplitRatio(tab.layout, splitId, ratio) }) }));
    },
  };
}
