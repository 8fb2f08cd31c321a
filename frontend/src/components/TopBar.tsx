import { Command, Moon, PanelLeft, Settings as SettingsIcon, Sparkles, Sun } from 'lucide-react';
import { useAssistantStore } from '../assistant/assistant-store';
import { markUrl } from '../app/brand-images';
import { useDialogStore } from '../frame/dialog-store';
import { notify } from '../frame/notification-store';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import type { UiTheme } from '../lib/theme';
import { shortcutLabel } from '../palette/shortcuts';
import { useSettingsStore } from '../settings/settings-store';
import { useViewStateStore } from '../stores/view-state-store';
import { Button } from './ui/button';

const THEME_CHOICES: ReadonlyArray<{ theme: UiTheme; label: string; hint: string; Icon: typeof Sun }> = [
  { theme: 'dark', label: 'Dark', hint: 'Dark theme', Icon: Moon },
  { theme: 'light', label: 'Light', hint: 'Light theme', Icon: Sun },
];

/** Shows the theme at once and saves it as the preference; a failed save is only told. */
async function chooseTheme(theme: UiTheme): Promise<void> {
  useViewStateStore.getState().setTheme(theme);
  const { settings, update } = useSettingsStore.getState();
  const { id: _id, ...input } = settings;
  try {
    await update({ ...input, theme });
  } catch (error) {
    notify({ title: messageOf(error, 'Could not save theme preference'), tone: 'error' });
  }
}

export function TopBar() {
  const toggleSidebar = useViewStateStore((state) => state.toggleSidebar);
  const sidebarCollapsed = useViewStateStore((state) => state.sidebarCollapsed);
  const theme = useViewStateStore((state) => state.theme);
  const setSettings = useDialogStore((state) => state.setSettings);
  const assistantOpen = useAssistantStore((state) => state.panelOpen);
  const toggleAssistant = useAssistantStore((state) => state.togglePanel);
  const setPalette = useDialogStore((state) => state.setPalette);

  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line bg-surface px-3">
      <Button
        variant="ghost"
        size="icon"
        aria-label="Toggle sidebar"
        title="Toggle sidebar"
        aria-expanded={!sidebarCollapsed}
        aria-controls="workspace-sidebar"
        onClick={toggleSidebar}
      >
        <PanelLeft className="h-4 w-4" aria-hidden="true" />
      </Button>
      <img src={markUrl} alt="" width={28} height={28} className="h-7 w-7 select-none" draggable={false} />
      <div className="min-w-0 leading-tight">
        <p className="truncate text-sm font-semibold text-ink">Korvelt Terminal</p>
        <p className="truncate text-2xs text-muted">Local-first SSH workspace</p>
      </div>
      <div className="ml-auto flex items-center gap-2">
        <button
          type="button"
          aria-label="Open command palette"
          onClick={() => setPalette(true)}
          className="inline-flex h-8 items-center gap-2 rounded-lg border border-line bg-canvas px-2.5 text-xs text-muted transition-colors hover:text-ink"
        >
          <Command className="h-3.5 w-3.5" aria-hidden="true" />
          Command palette
          <kbd className="rounded border border-line px-1 font-mono text-2xs text-subtle">{shortcutLabel('command-palette')}</kbd>
        </button>
        <div role="group" aria-label="Appearance" className="flex items-center gap-0.5 rounded-lg border border-line bg-canvas p-0.5">
          {THEME_CHOICES.map(({ theme: choice, label, hint, Icon }) => (
            <button
              key={choice}
              type="button"
              title={hint}
              aria-pressed={theme === choice}
              onClick={() => void chooseTheme(choice)}
              className={cn(
                'inline-flex h-7 items-center gap-1.5 rounded-md px-2.5 text-xs font-medium transition-colors',
                theme === choice ? 'bg-raised text-ink shadow-sm' : 'text-muted hover:text-ink',
              )}
            >
              <Icon className="h-3.5 w-3.5" aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
        <Button
          variant="ghost"
          size="icon"
          aria-label="Toggle Korvelt AI"
          title="Korvelt AI"
          aria-pressed={assistantOpen}
          className={cn(assistantOpen && 'bg-raised text-accent')}
          onClick={toggleAssistant}
        >
          <Sparkles className="h-4 w-4" aria-hidden="true" />
        </Button>
        <Button variant="ghost" size="icon" aria-label="Open settings" title="Settings" onClick={() => setSettings(true)}>
          <SettingsIcon className="h-4 w-4" aria-hidden="true" />
        </Button>
      </div>
    </header>
  );
}
