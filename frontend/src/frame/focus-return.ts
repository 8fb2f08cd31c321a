// Where the keyboard goes when a dialog closes, whichever way it closed. The dialog frame's own
// return goes astray when the element focused at the opening was the dialog's field (focused
// before the trap took note), a button that only opened it, a row or dialog gone meanwhile, or
// the page body (the window's close question): the next key would reach nobody.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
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

function focusWithin(target: Element): boolean {
  for (const control of target.querySelectorAll(FOCUSABLE)) if (focusOn(control)) return true;
  return focusOn(target);
}

/** The first control that takes the keyboard inside what the home's selector names (or that element), else inside the home. */
function focusHome(home: HTMLElement | null): boolean {
  if (!home?.isConnected) return false;
  const named = home.dataset.focusHome ? home.querySelector(home.dataset.focusHome) : null;
  return (named !== null && focusWithin(named)) || focusWithin(home);
}

/** The view the work area shows (a file, forwards or deploy tab, or the welcome screen) marks itself as the shown area. */
function focusShownArea(): boolean {
  return focusHome(document.querySelector<HTMLElement>('[data-focus-home][data-shown-area]'));
}

/** The keyboard reaches nobody: it is on the page, or on something gone or disabled since. */
export function focusFell(): boolean {
  const active = document.activeElement;
  return !(active instanceof HTMLElement) || active === document.body || !active.isConnected || (active as HTMLButtonElement).disabled === true;
}

/**
 * After an action removed or disabled what had the keyboard (a deleted row, a button that went
 * with its card), and once the view has settled: when the keyboard fell, the home of the area
 * around `anchor` takes it, else the shown area's. Returns whether the keyboard has a place.
 */
export function catchFallenFocus(anchor: Element | null): boolean {
  if (!focusFell()) return true;
  return focusHome(anchor?.closest<HTMLElement>('[data-focus-home]') ?? null) || focusShownArea();
}

function focusSomeTerminal(): boolean {
  return [lastFocusedTerminal(), useSessionStore.getState().activeSessionId].some((session) => session !== null && focusTerminal(session));
}

/**
 * Gives the keyboard back after a dialog closed: to `session`'s terminal when given (the dialog
 * wrote there); else to the place that had it when that can still take it; else to the home of
 * the area it was in; else to the terminal that had it last or the active session's; else to
 * the button that opened the dialog; else to the home of the view the work area shows. While
 * another dialog stays open only an element inside it
 * gets the keyboard back. Returns whether the focus was placed.
 */
export function giveFocusBack(noted: NotedFocus, session: string | null = null): boolean {
  const { element, place, home } = noted;
  if (document.querySelector(OPEN_DIALOG)) return element?.closest(OPEN_DIALOG) ? focusOn(element) : true;
  if (session && focusTerminal(session)) return true;
  return focusOn(place) || focusHome(home) || focusSomeTerminal() || focusOn(element) || focusShownArea();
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

/**
 * A catch of the keyboard after an action of a view: `arm` it when the action ends; once the
 * view has `settled` (its lists reloaded), a keyboard that fell goes to the home of the area
 * around `anchor`, or around the element given to `arm` (see `catchFallenFocus`).
 */
export function useFocusCatch<T extends HTMLElement>(settled: boolean): { anchor: RefObject<T>; arm: (around?: Element | null) => void } {
  const anchor = useRef<T>(null);
  const armed = useRef<{ around: Element | null } | null>(null);
  const [arming, setArming] = useState(0);
  useEffect(() => {
    if (!armed.current || !settled) return;
    const { around } = armed.current;
    armed.current = null;
    catchFallenFocus(around ?? anchor.current);
  }, [arming, settled]);
  const arm = useCallback((around: Element | null = null) => {
    armed.current = { around };
    setArming((count) => count + 1);
  }, []);
  return { anchor, arm };
}
