// The "Actions" group of the command palette, in its order, and what each one does.
import { closeActiveTab, openGroupManager, openLocalTerminal, openNewHost, openSettings, openSnippetManager, reconnectActiveSession } from './app-actions';
import type { PaletteAction } from './palette-items';
import { useViewStateStore } from '../stores/view-state-store';

export interface RunnablePaletteAction extends PaletteAction {
  run: () => void;
}

export const PALETTE_ACTIONS: readonly RunnablePaletteAction[] = [
  { id: 'new-host', label: 'New host', shortcut: 'new-host', run: openNewHost },
  { id: 'new-local-terminal', label: 'New local terminal', shortcut: 'new-tab', run: () => void openLocalTerminal() },
  { id: 'reconnect', label: 'Reconnect active session', shortcut: 'reconnect', run: reconnectActiveSession },
  { id: 'close-tab', label: 'Close active tab', shortcut: 'close-tab', run: closeActiveTab },
  { id: 'toggle-sidebar', label: 'Toggle sidebar', shortcut: 'toggle-sidebar', run: () => useViewStateStore.getState().toggleSidebar() },
  { id: 'open-snippets', label: 'Open snippets', shortcut: 'snippets', run: openSnippetManager },
  { id: 'manage-groups', label: 'Manage groups', run: openGroupManager },
  { id: 'open-settings', label: 'Open settings', shortcut: 'settings', run: openSettings },
];
