// The page-wide actions that the shortcuts and the command palette share.
import { useDialogStore } from '../frame/dialog-store';
import { notify } from '../frame/notification-store';
import { messageOf } from '../lib/command-error';
import { LOCAL_COMMAND_FAILED_MESSAGE, useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';

export async function openLocalTerminal(): Promise<void> {
  try {
    await useSessionStore.getState().openLocalTab();
  } catch (error) {
    notify({ title: 'Could not open a local terminal', description: messageOf(error, LOCAL_COMMAND_FAILED_MESSAGE), tone: 'error' });
  }
}

/** Closes the active tab unless one of its panes is live; such a tab is left alone without asking. */
export function closeActiveTab(): void {
  const { activeTabId, closeTab } = useSessionStore.getState();
  if (activeTabId) closeTab(activeTabId);
}

/** The index of the tab after a step, wrapping; without an active tab a step forward goes to the first. */
export function steppedTabIndex(count: number, activeIndex: number, step: 1 | -1): number | null {
  if (count === 0) return null;
  if (activeIndex < 0) return step === 1 ? 0 : count - 1;
  return (activeIndex + step + count) % count;
}

export function stepTab(step: 1 | -1): void {
  const { tabs, activeTabId, setActiveTab } = useSessionStore.getState();
  const index = steppedTabIndex(tabs.length, tabs.findIndex((tab) => tab.id === activeTabId), step);
  const tab = index === null ? undefined : tabs[index];
  if (!tab) return;
  setActiveTab(tab.id);
  useViewStateStore.getState().setActiveHost(tab.hostId);
}

export function reconnectActiveSession(): void {
  const { activeSessionId, reconnectSession } = useSessionStore.getState();
  if (!activeSessionId) {
    notify({ title: 'No active session to reconnect', tone: 'error' });
    return;
  }
  void reconnectSession(activeSessionId);
}

/** Dark and light for this page only; the stored preference stays. */
export function toggleThemeForPage(): void {
  const { theme, setTheme } = useViewStateStore.getState();
  setTheme(theme === 'dark' ? 'light' : 'dark');
}

export const openPalette = () => useDialogStore.getState().setPalette(true);
export const openSnippetManager = () => useDialogStore.getState().setSnippetManager(true);
export const openSettings = () => useDialogStore.getState().setSettings(true);
export const openNewHost = () => useDialogStore.getState().openHostEditor(null);
export const openGroupManager = () => useDialogStore.getState().setGroupManager(true);
