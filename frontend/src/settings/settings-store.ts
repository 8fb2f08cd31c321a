import { create } from 'zustand';
import { settingsGet, settingsUpdate } from '../lib/inventory-commands';
import type { Settings, SettingsInput } from '../lib/records';
import { messageOf } from '../lib/command-error';

export const SETTINGS_FAILED_MESSAGE = 'A settings command failed.';

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  id: 'default',
  theme: 'dark',
  fontFamily: 'JetBrains Mono',
  fontSize: 14,
  cursorStyle: 'block',
  scrollback: 10000,
  defaultPort: 22,
  defaultUser: null,
  confirmDisconnect: true,
  autoUpdate: true,
  telemetry: false,
  localShell: null,
  restoreTabs: true,
  reconnectEnabled: true,
  deployEnabled: true,
});

type LoadStatus = 'idle' | 'loading' | 'ready' | 'error';

interface SettingsState {
  settings: Settings;
  status: LoadStatus;
  error: string | null;
  refresh: () => Promise<void>;
  /** Saves the whole record (telemetry always off) and takes the core's answer. */
  update: (input: SettingsInput) => Promise<Settings>;
}

export const useSettingsStore = create<SettingsState>()((set) => ({
  settings: { ...DEFAULT_SETTINGS },
  status: 'idle',
  error: null,
  refresh: async () => {
    set({ status: 'loading' });
    try {
      set({ settings: await settingsGet(), status: 'ready', error: null });
    } catch (error) {
      set({ status: 'error', error: messageOf(error, SETTINGS_FAILED_MESSAGE) });
    }
  },
  update: async (input) => {
    const settings = await settingsUpdate({ ...input, telemetry: false });
    set({ settings, status: 'ready', error: null });
    return settings;
  },
}));

export const currentSettings = (): Settings => useSettingsStore.getState().settings;
