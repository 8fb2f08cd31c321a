// The keyboard shortcuts: one table of bindings, how a key event matches one, and how a
// binding is written for the platform the page runs on.

export type ShortcutId =
  | 'command-palette'
  | 'quick-command'
  | 'new-tab'
  | 'close-tab'
  | 'next-tab'
  | 'prev-tab'
  | 'split-vertical'
  | 'split-horizontal'
  | 'new-host'
  | 'snippets'
  | 'settings'
  | 'toggle-sidebar'
  | 'toggle-theme'
  | 'reconnect';

export interface Shortcut {
  id: ShortcutId;
  label: string;
  key: string;
  shift: boolean;
  windows: string;
  apple: string;
}

const entry = (id: ShortcutId, label: string, key: string, shift: boolean, windows: string, apple: string): Shortcut => ({ id, label, key, shift, windows, apple });

export const SHORTCUTS: readonly Shortcut[] = [
  entry('command-palette', 'Command palette', 'k', false, 'Ctrl+K', '⌘K'),
  entry('quick-command', 'Quick command', 'k', true, 'Ctrl+Shift+K', '⌘⇧K'),
  entry('new-tab', 'New local terminal', 't', false, 'Ctrl+T', '⌘T'),
  entry('close-tab', 'Close tab', 'w', false, 'Ctrl+W', '⌘W'),
  entry('next-tab', 'Next tab', 'Tab', false, 'Ctrl+Tab', '⌃Tab'),
  entry('prev-tab', 'Previous tab', 'Tab', true, 'Ctrl+Shift+Tab', '⌃⇧Tab'),
  entry('split-vertical', 'Split vertical', '\\', false, 'Ctrl+\\', '⌘\\'),
  entry('split-horizontal', 'Split horizontal', '\\', true, 'Ctrl+Shift+\\', '⌘⇧\\'),
  entry('new-host', 'New host', 'n', false, 'Ctrl+N', '⌘N'),
  entry('snippets', 'Snippet manager', 's', true, 'Ctrl+Shift+S', '⌘⇧S'),
  entry('settings', 'Settings', ',', false, 'Ctrl+,', '⌘,'),
  entry('toggle-sidebar', 'Toggle sidebar', 'b', false, 'Ctrl+B', '⌘B'),
  entry('toggle-theme', 'Toggle theme', 'l', true, 'Ctrl+Shift+L', '⌘⇧L'),
  entry('reconnect', 'Reconnect', 'r', true, 'Ctrl+Shift+R', '⌘⇧R'),
];

/** The shortcuts that still work while the focus is in a text field. */
const WORKS_IN_FIELDS: readonly ShortcutId[] = ['command-palette', 'quick-command'];

export interface KeyStroke {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

function keyMatches(binding: string, stroke: KeyStroke): boolean {
  if (binding === 'Tab' || binding === ',') return stroke.key === binding;
  // With Shift held the backslash key reports "|" on most layouts; its code stays the same.
  if (binding === '\\') return stroke.key === '\\' || stroke.code === 'Backslash';
  return stroke.key.toLowerCase() === binding;
}

export function matchShortcut(stroke: KeyStroke, inEditable: boolean): Shortcut | null {
  if (!stroke.ctrlKey && !stroke.metaKey) return null;
  if (stroke.altKey) return null;
  const found = SHORTCUTS.find((shortcut) => shortcut.shift === stroke.shiftKey && keyMatches(shortcut.key, stroke));
  if (!found) return null;
  return inEditable && !WORKS_IN_FIELDS.includes(found.id) ? null : found;
}

export const isApplePlatform = (platform: string): boolean => /Mac|iPhone|iPad/.test(platform);

export function shortcutLabel(id: ShortcutId, platform: string = currentPlatform()): string {
  const shortcut = SHORTCUTS.find((s) => s.id === id);
  if (!shortcut) return '';
  return isApplePlatform(platform) ? shortcut.apple : shortcut.windows;
}

function currentPlatform(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform;
}

/** Text fields, text areas, selects and editable elements keep their keys (a terminal is one). */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return (target as HTMLElement).isContentEditable === true || target.closest('[contenteditable="true"]') !== null;
}
