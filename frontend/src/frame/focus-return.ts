// Where the keyboard goes when a dialog opened over a terminal closes. The dialogs' own return
// goes astray when the element focused at their opening was the dialog's field (focused before
// the trap took note) or a dialog that closed on the way: the page body would get the next key.
import { useSessionStore } from '../sessions/session-store';
import { focusTerminal, lastFocusedTerminal } from '../terminal/terminal-registry';

const remembered = new Map<string, Element | null>();

/** Notes what has the keyboard as the dialog `key` opens. */
export function rememberFocus(key: string): void {
  remembered.set(key, typeof document === 'undefined' ? null : document.activeElement);
}

function anotherDialogOpen(): boolean {
  return document.querySelector('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]') !== null;
}

/**
 * Gives the keyboard back after the dialog `key` closed: to `session`'s terminal when given (the
 * dialog wrote there), else to the element that had it when the dialog opened when that is still
 * there, else to the terminal that had it last or the active session's. Nothing is moved while another dialog holds the keyboard.
 * Returns whether the focus was placed.
 */
export function giveFocusBack(key: string, session: string | null = null): boolean {
  const before = remembered.get(key) ?? null;
  remembered.delete(key);
  if (anotherDialogOpen()) return true;
  if (session && focusTerminal(session)) return true;
  if (before instanceof HTMLElement && before !== document.body && before.isConnected) {
    before.focus();
    if (document.activeElement === before) return true;
  }
  for (const candidate of [lastFocusedTerminal(), useSessionStore.getState().activeSessionId]) {
    if (candidate && focusTerminal(candidate)) return true;
  }
  return false;
}
