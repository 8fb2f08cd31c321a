// The open emulators by session id, from which the assistant reads a session's selection and
// recent output, and to which a view hands the keyboard back after writing into the session.
import type { Terminal } from '@xterm/xterm';
import { isEditableTarget } from '../palette/shortcuts';
import { recentOutputFromLines, RECENT_OUTPUT_MAX_LINES } from './recent-output';

const registry = new Map<string, Terminal>();
// The session whose emulator last took the keyboard, so a closing dialog can hand it back.
let lastFocused: string | null = null;

export function registerTerminal(sessionId: string, terminal: Terminal): () => void {
  registry.set(sessionId, terminal);
  const onFocus = () => {
    lastFocused = sessionId;
  };
  terminal.textarea?.addEventListener('focus', onFocus);
  if (terminal.textarea && terminal.textarea === document.activeElement) lastFocused = sessionId;
  return () => {
    terminal.textarea?.removeEventListener('focus', onFocus);
    if (registry.get(sessionId) === terminal) registry.delete(sessionId);
  };
}

/** The open terminal that last had the keyboard, if it is still open. */
export function lastFocusedTerminal(): string | null {
  return lastFocused !== null && registry.has(lastFocused) ? lastFocused : null;
}

/** False when no emulator shows the session, or its emulator cannot take the keyboard now (a hidden tab's). */
export function focusTerminal(sessionId: string): boolean {
  const terminal = registry.get(sessionId);
  if (!terminal) return false;
  terminal.focus();
  return terminal.textarea === undefined || terminal.textarea === document.activeElement;
}

/**
 * Whether an emulator that has just opened may take the keyboard. One that opens late (its
 * modules load after a reload) must not take the keys from a field the user is typing in,
 * or the rest of what they type runs in the shell; from a terminal, a button or nothing it may.
 */
export function mayTakeKeyboard(): boolean {
  const active = typeof document === 'undefined' ? null : document.activeElement;
  return !isEditableTarget(active) || active?.closest('.xterm') != null;
}

/** The height in pixels of one row of an open emulator, or null while none is drawn. */
export function terminalRowHeight(): number | null {
  for (const terminal of registry.values()) {
    const screen = terminal.element?.querySelector('.xterm-screen');
    const height = screen?.getBoundingClientRect().height ?? 0;
    if (height > 0 && terminal.rows > 0) return height / terminal.rows;
  }
  return null;
}

export function terminalSelection(sessionId: string): string | null {
  const selection = registry.get(sessionId)?.getSelection().trim() ?? '';
  return selection === '' ? null : selection;
}

export function terminalRecentOutput(sessionId: string): string | null {
  const terminal = registry.get(sessionId);
  if (!terminal) return null;
  const buffer = terminal.buffer.active;
  const lines: string[] = [];
  for (let y = Math.max(0, buffer.length - RECENT_OUTPUT_MAX_LINES); y < buffer.length; y += 1) {
    lines.push(buffer.getLine(y)?.translateToString(true) ?? '');
  }
  return recentOutputFromLines(lines);
}
