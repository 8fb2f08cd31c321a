// The UI theme is always "dark" or "light"; every other stored preference follows the
// operating system's colour-scheme preference.

export type UiTheme = 'dark' | 'light';

export const ANSI_COLOR_NAMES = [
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
] as const;

export type AnsiColors = Record<(typeof ANSI_COLOR_NAMES)[number], string>;

export interface TerminalPalette {
  label: string;
  background: string;
  foreground: string;
  cursor: string;
  selectionBackground: string;
  /** The 16 ANSI colours; without them the emulator's own set, which is made for dark backgrounds. */
  ansi?: AnsiColors;
}

// Every colour stays readable on the light background: the usual white and bright yellow
// would vanish on it, so "white" is a mid grey and the yellows are ochre.
const LIGHT_ANSI: AnsiColors = {
  black: '#1f2430',
  red: '#b3232b',
  green: '#23702a',
  yellow: '#825a00',
  blue: '#1d5bb8',
  magenta: '#8f3399',
  cyan: '#0b6a80',
  white: '#575d6b',
  brightBlack: '#6b7180',
  brightRed: '#c8322b',
  brightGreen: '#2b7d31',
  brightYellow: '#8f6500',
  brightBlue: '#2867cc',
  brightMagenta: '#a23fad',
  brightCyan: '#0d7590',
  brightWhite: '#3a404e',
};

export const TERMINAL_PALETTES: Record<UiTheme, TerminalPalette> = {
  dark: { label: 'Dark', background: '#0b1220', foreground: '#ffffff', cursor: '#22d3ee', selectionBackground: '#164e63' },
  light: {
    label: 'Light',
    background: '#f4f6fb',
    foreground: '#222634',
    cursor: '#0e7490',
    selectionBackground: '#d7dce8',
    ansi: LIGHT_ANSI,
  },
};

/** The settings' default; it applies until the stored preference has been read. */
export const DEFAULT_THEME_PREFERENCE = 'dark';

export const LIGHT_SCHEME_QUERY = '(prefers-color-scheme: light)';

export function resolveUiTheme(preference: string, systemPrefersLight: boolean): UiTheme {
  if (preference === 'light' || preference === 'dark') return preference;
  return systemPrefersLight ? 'light' : 'dark';
}

export function systemPrefersLight(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(LIGHT_SCHEME_QUERY).matches;
}

export function applyUiTheme(root: HTMLElement, theme: UiTheme): void {
  const palette = TERMINAL_PALETTES[theme];
  root.dataset.theme = theme;
  root.style.setProperty('--terminal-background', palette.background);
  root.style.setProperty('--terminal-foreground', palette.foreground);
  root.style.colorScheme = theme === 'light' ? 'light' : 'dark';
}
