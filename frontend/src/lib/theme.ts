// The UI theme is always "dark" or "light"; every other stored preference follows the
// operating system's colour-scheme preference.

export type UiTheme = 'dark' | 'light';

export interface TerminalPalette {
  label: string;
  background: string;
  foreground: string;
  cursor: string;
  selectionBackground: string;
}

export const TERMINAL_PALETTES: Record<UiTheme, TerminalPalette> = {
  dark: { label: 'Dark', background: '#0b1220', foreground: '#ffffff', cursor: '#22d3ee', selectionBackground: '#164e63' },
  light: { label: 'Light', background: '#f4f6fb', foreground: '#222634', cursor: '#0e7490', selectionBackground: '#d7dce8' },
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
