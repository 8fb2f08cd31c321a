import { useEffect } from 'react';
import { useDialogStore } from '../frame/dialog-store';
import { useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';
import {
  closeActiveTab,
  openLocalTerminal,
  openNewHost,
  openPalette,
  openSettings,
  openSnippetManager,
  reconnectActiveSession,
  stepTab,
  toggleThemeForPage,
} from './app-actions';
import { openQuickCommand, useQuickCommandStore } from './quick-command-store';
import { isEditableTarget, matchShortcut, type ShortcutId } from './shortcuts';

const HANDLERS: Partial<Record<ShortcutId, () => void>> = {
  'command-palette': openPalette,
  'quick-command': openQuickCommand,
  'new-tab': () => void openLocalTerminal(),
  'close-tab': closeActiveTab,
  'next-tab': () => stepTab(1),
  'prev-tab': () => stepTab(-1),
  'split-vertical': () => void useSessionStore.getState().splitFocusedPane('vertical'),
  'split-horizontal': () => void useSessionStore.getState().splitFocusedPane('horizontal'),
  'new-host': openNewHost,
  snippets: openSnippetManager,
  settings: openSettings,
  'toggle-sidebar': () => useViewStateStore.getState().toggleSidebar(),
  'toggle-theme': toggleThemeForPage,
  reconnect: reconnectActiveSession,
};

/**
 * One key listener on the window, in the capture phase so the page sees its shortcuts before a
 * focused terminal does. While the palette or the quick command is open it has every key to itself.
 */
export function useShortcuts(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (useDialogStore.getState().palette || useQuickCommandStore.getState().open) return;
      const shortcut = matchShortcut(event, isEditableTarget(event.target));
      const handler = shortcut ? HANDLERS[shortcut.id] : undefined;
      if (!handler) return;
      event.preventDefault();
      event.stopPropagation();
      handler();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
}
