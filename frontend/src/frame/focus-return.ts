// Where the keyboard goes when a dialog closes, whichever way it closed. The dialog frame's own
// return goes astray when the element focused at the opening was the dialog's field (focused
// before the trap took note), a button that only opened it, a row or dialog gone meanwhile, or
// the page body (the window's close question): the next key would reach nobody.
import { useRef } from 'react';
import { useSessionStore } from '../sessions/session-store';
import { focusTerminal, lastFocusedTerminal } from '../terminal/terminal-registry';

/** What had the keyboard as a dialog opened, and the area around it that names its own home. */
export interface NotedFocus {
  element: Element | null;
  /** The place that had the keyboard last: the element itself, or the field or row before the button that opened the dialog. */
  place: Element | null;
  /** The nearest area marked `data-focus-home`: its value selects where the keyboard goes in it. */
  home: HTMLElement | null;
}

/** Buttons and links only start something; keys typed after a dialog belong to a place. */
const onlyStarts = (element: Element) => element.matches('button, a, summary, [role="button"], [role="tab"], [role="menuitem"]');

let lastPlace: Element | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (event) => {
    if (event.target instanceof Element && !onlyStarts(event.target)) lastPlace = event.target;
  });
}

export function noteFocus(): NotedFocus {
  const element = typeof document === 'undefined' ? null : document.activeElement;
  const place = element && element !== document.body && !onlyStarts(element) ? element : lastPlace;
  return { element, place, home: (element ?? place)?.closest<HTMLElement>('[data-focus-home]') ?? null };
}

const OPEN_DIALOG = '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]';

function focusOn(element: Element | null): boolean {
  if (!(element instanceof HTMLElement) || element === document.body || !element.isConnected) return false;
  if ((element as HTMLButtonElement).disabled) return false;
  element.focus();
  return document.activeElement === element;
}

const FOCUSABLE = 'input:not([type="hidden"]), textarea, select, button, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The first control that takes the keyboard inside what the home's selector names, else that element. */
function focusHome(home: HTMLElement | null): boolean {
  if (!home?.isConnected) return false;
  const target = (home.dataset.focusHome ? home.querySelector(home.dataset.focusHome) : null) ?? home;
  for (const control of target.querySelectorAll(FOCUSABLE)) if (focusOn(control)) return true;
  return focusOn(target);
}

function focusSomeTerminal(): boolean {
  return [lastFocusedTerminal(), useSessionStore.getState().activeSessionId].some((session) => session !== null && focusTerminal(session));
}

/**
 * Gives the keyboard back after a dialog closed: to `session`'s terminal when given (the dialog
 * wrote there); else to the place that had it when that can still take it; else to the home of
 * the area it was in; else to the terminal that had it last or the active session's; else to
 * the button that opened the dialog. While another dialog stays open only an element inside it
 * gets the keyboard back. Returns whether the focus was placed.
 */
export function giveFocusBack(noted: NotedFocus, session: string | null = null): boolean {
  const { element, place, home } = noted;
  if (document.querySelector(OPEN_DIALOG)) return element?.closest(OPEN_DIALOG) ? focusOn(element) : true;
  if (session && focusTerminal(session)) return true;
  return focusOn(place) || focusHome(home) || focusSomeTerminal() || focusOn(element);
}

/**
 * The focus return of one dialog: notes what has the keyboard while `open` turns true (during
 * that render, before any field of the dialog takes it) and hands back the function that gives
 * it back.
 */
export function useFocusReturn(open: boolean): (session?: string | null) => boolean {
  const noted = useRef<NotedFocus>({ element: null, place: null, home: null });
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) noted.current = noteFocus();
  wasOpen.current = open;
  return (session = null) => giveFocusBack(noted.current, session);
}
