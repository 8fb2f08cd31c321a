// Keeps "korvelt.tabs.v1" equal to the live tab list from the moment the remembered tabs were
// (or were not) restored at start.
import { readStoredTabs, writeStoredTabs } from '../lib/view-storage';
import { useViewStateStore } from '../stores/view-state-store';
import { useSessionStore } from './session-store';
import { serializeTabs } from './tab-model';

/** Rebuilds the remembered tabs when allowed, then writes the list on every change of tabs or active tab. */
export function restoreAndPersistTabs(restoreTabs: boolean): () => void {
  if (restoreTabs) {
    const hostId = useSessionStore.getState().restoreFromStorage(readStoredTabs());
    if (hostId) useViewStateStore.getState().setActiveHost(hostId);
  }
  const write = () => {
    const { tabs, activeTabId } = useSessionStore.getState();
    writeStoredTabs(serializeTabs(tabs, activeTabId));
  };
  write();
  return useSessionStore.subscribe((state, previous) => {
    if (state.tabs !== previous.tabs || state.activeTabId !== previous.activeTabId) write();
  });
}
