// The "Actions" group of the command palette, in its order, and what each one does.
import { closeActiveTab, openGroupManager, openLocalTerminal, openNewHost, openSettings, openSnippetManager, reconnectActiveSession } from './app-actions';
import type { PaletteAction } from './palette-items';
import { openQuickCommand } from './quick-command-store';
import { useAssistantStore } from '../assistant/assistant-store';
import { openDeployPanel } from '../deploy/open-deploy';
import { PLAN_PROMPT, type AssistantMode } from '../assistant/modes';
import { useViewStateStore } from '../stores/view-state-store';

export const PALETTE_FIX_DRAFT = 'Suggest a safe fix. Propose commands in fenced code blocks.';

/** Opens the assistant in a mode; a new mode starts a new conversation, then takes the draft. */
function askAssistant(mode: AssistantMode, draft: string | null): void {
  const assistant = useAssistantStore.getState();
  if (assistant.mode !== mode) assistant.setMode(mode);
  if (draft !== null) useAssistantStore.getState().setDraft(draft);
  useAssistantStore.getState().openPanel();
}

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
  { id: 'toggle-ai', label: 'Toggle Korvelt AI panel', run: () => useAssistantStore.getState().togglePanel() },
  { id: 'ask-ai', label: 'Ask Korvelt AI', run: () => askAssistant('ask', null) },
  { id: 'fix-ai', label: 'Fix with Korvelt AI', run: () => askAssistant('fix', PALETTE_FIX_DRAFT) },
  { id: 'plan-ai', label: 'Plan with Korvelt AI', run: () => askAssistant('plan', PLAN_PROMPT) },
  { id: 'quick-command', label: 'Quick command (terminal)', shortcut: 'quick-command', run: openQuickCommand },
  { id: 'open-deploy', label: 'Open Deploy panel', run: openDeployPanel },
  { id: 'open-settings', label: 'Open settings', shortcut: 'settings', run: openSettings },
];
