import type { ITerminalOptions, ITheme } from '@xterm/xterm';
import type { Settings } from '../lib/records';
import { TERMINAL_PALETTES, type UiTheme } from '../lib/theme';

export const DEFAULT_TERMINAL_FONT = 'JetBrains Mono';
export const TERMINAL_FONT_FALLBACK = ', ui-monospace, SFMono-Regular, Menlo, Consolas, monospace';
export const CURSOR_STYLES = ['block', 'underline', 'bar'] as const;
export type CursorStyle = (typeof CURSOR_STYLES)[number];

export function terminalFontFamily(fontFamily: string): string {
  const family = fontFamily.trim();
  return (family === '' ? DEFAULT_TERMINAL_FONT : family) + TERMINAL_FONT_FALLBACK;
}

export function cursorStyleOf(value: string): CursorStyle {
  return (CURSOR_STYLES as readonly string[]).includes(value) ? (value as CursorStyle) : 'block';
}

export function terminalTheme(theme: UiTheme): ITheme {
  const { background, foreground, cursor, selectionBackground, ansi } = TERMINAL_PALETTES[theme];
  return { background, foreground, cursor, selectionBackground, ...ansi };
}

type TerminalSettings = Pick<Settings, 'fontFamily' | 'fontSize' | 'cursorStyle' | 'scrollback'>;

export function terminalOptions(settings: TerminalSettings, theme: UiTheme, hasSession: boolean): ITerminalOptions {
  return {
    cursorBlink: true,
    cursorStyle: cursorStyleOf(settings.cursorStyle),
    fontFamily: terminalFontFamily(settings.fontFamily),
    fontSize: settings.fontSize,
    scrollback: settings.scrollback,
    convertEol: false,
    disableStdin: !hasSession,
    theme: terminalTheme(theme),
    // The Unicode 11 cell widths are registered through the emulator's proposed interface.
    allowProposedApi: true,
  };
}
