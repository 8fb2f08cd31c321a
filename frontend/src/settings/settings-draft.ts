// The settings dialog's draft: the font entries, how number fields read, and the same checks
// the core runs on the record before it is stored.
import type { Settings, SettingsInput } from '../lib/records';

export interface FontEntry {
  label: string;
  value: string;
  description?: string;
}

export const CUSTOM_FONT_VALUE = '__custom__';

export const FONT_ENTRIES: readonly FontEntry[] = [
  { label: 'JetBrains Mono', value: 'JetBrains Mono', description: 'Default' },
  { label: 'Cascadia Code', value: 'Cascadia Code', description: 'Windows Terminal' },
  { label: 'Cascadia Mono', value: 'Cascadia Mono' },
  { label: 'Fira Code', value: 'Fira Code', description: 'Ligatures' },
  { label: 'Source Code Pro', value: 'Source Code Pro' },
  { label: 'IBM Plex Mono', value: 'IBM Plex Mono' },
  { label: 'SF Mono', value: 'SF Mono', description: 'macOS' },
  { label: 'Consolas', value: 'Consolas', description: 'Windows classic' },
  { label: 'Menlo', value: 'Menlo', description: 'macOS classic' },
  { label: 'System monospace', value: 'ui-monospace' },
  { label: 'Custom font…', value: CUSTOM_FONT_VALUE, description: 'Any installed family name' },
];

export const fontEntryLabel = (entry: FontEntry): string =>
  entry.description ? `${entry.label} — ${entry.description}` : entry.label;

/** The entry whose value is the trimmed family, else "Custom font…". */
export function fontEntryFor(fontFamily: string): string {
  const family = fontFamily.trim();
  return FONT_ENTRIES.find((entry) => entry.value === family && entry.value !== CUSTOM_FONT_VALUE)?.value ?? CUSTOM_FONT_VALUE;
}

/** The dialog's editable copy; number fields hold what was typed. */
export interface SettingsDraft extends Omit<Settings, 'fontSize' | 'scrollback' | 'defaultPort' | 'defaultUser' | 'localShell'> {
  fontSize: string;
  scrollback: string;
  defaultPort: string;
  defaultUser: string;
  localShell: string;
  fontEntry: string;
}

export function draftOf(settings: Settings): SettingsDraft {
  return {
    ...settings,
    fontSize: String(settings.fontSize),
    scrollback: String(settings.scrollback),
    defaultPort: String(settings.defaultPort),
    defaultUser: settings.defaultUser ?? '',
    localShell: settings.localShell ?? '',
    fontEntry: fontEntryFor(settings.fontFamily),
  };
}

/** An empty or zero entry takes the default; anything else is taken as typed. */
export function numberOrDefault(text: string, fallback: number): number {
  const value = text.trim() === '' ? 0 : Number(text);
  return value === 0 ? fallback : value;
}

const optionalText = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export function inputOfDraft(draft: SettingsDraft): SettingsInput {
  const { fontEntry: _fontEntry, ...fields } = draft;
  return {
    ...fields,
    fontSize: numberOrDefault(draft.fontSize, 14),
    scrollback: numberOrDefault(draft.scrollback, 10000),
    defaultPort: numberOrDefault(draft.defaultPort, 22),
    defaultUser: optionalText(draft.defaultUser),
    localShell: optionalText(draft.localShell),
    telemetry: false,
  };
}

const THEMES = ['system', 'light', 'dark', 'solarized-dark', 'one-dark'];
const CURSOR_STYLES = ['block', 'underline', 'bar'];
const utf8Length = (text: string) => new TextEncoder().encode(text).length;
const wholeIn = (value: number, min: number, max: number) => Number.isInteger(value) && value >= min && value <= max;

/** The first failure of the core's settings check, with its message, or null. */
export function settingsInputError(input: SettingsInput): string | null {
  if (!THEMES.includes(input.theme.trim())) return 'Theme must be system, light, dark, solarized-dark, or one-dark.';
  const family = input.fontFamily.trim();
  if (family === '') return 'Font family is required.';
  if (utf8Length(family) > 120) return 'Keep font family names under 120 characters.';
  if (!wholeIn(input.fontSize, 8, 32)) return 'Font size must be between 8 and 32.';
  if (!CURSOR_STYLES.includes(input.cursorStyle.trim())) return 'Cursor style must be block, underline, or bar.';
  if (!wholeIn(input.scrollback, 100, 100000)) return 'Scrollback must be between 100 and 100000.';
  if (!wholeIn(input.defaultPort, 1, 65535)) return 'Default port must be between 1 and 65535.';
  return null;
}
