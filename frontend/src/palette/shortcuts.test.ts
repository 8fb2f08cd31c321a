import { describe, expect, it } from 'vitest';
import { matchShortcut, shortcutLabel, type KeyStroke } from './shortcuts';

const stroke = (key: string, mods: Partial<KeyStroke> = {}): KeyStroke => ({ key, ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, ...mods });

describe('matching a key event', () => {
  it.each<[string, KeyStroke, boolean, string | null]>([
    ['Ctrl+K opens the palette', stroke('k'), false, 'command-palette'],
    ['the Command key counts as Ctrl', stroke('k', { ctrlKey: false, metaKey: true }), false, 'command-palette'],
    ['Ctrl+Shift+K with an upper-case key', stroke('K', { shiftKey: true }), false, 'quick-command'],
    ['Ctrl+K still works in a text field', stroke('k'), true, 'command-palette'],
    ['Ctrl+N is left to a text field', stroke('n'), true, null],
    ['Ctrl+W in a focused terminal goes to the terminal', stroke('w'), true, null],
    ['no Ctrl, no shortcut', stroke('k', { ctrlKey: false }), false, null],
    ['Alt spoils a binding', stroke('k', { altKey: true }), false, null],
    ['Shift must match exactly', stroke('N', { shiftKey: true }), false, null],
    ['Ctrl+Tab', stroke('Tab'), false, 'next-tab'],
    ['Ctrl+Shift+Tab', stroke('Tab', { shiftKey: true }), false, 'prev-tab'],
    ['Ctrl+, opens the settings', stroke(','), false, 'settings'],
    ['Ctrl+\\ splits vertically', stroke('\\', { code: 'Backslash' }), false, 'split-vertical'],
    ['Ctrl+Shift+\\ reports "|" and still splits', stroke('|', { shiftKey: true, code: 'Backslash' }), false, 'split-horizontal'],
    ['Ctrl+Shift+R reconnects', stroke('R', { shiftKey: true }), false, 'reconnect'],
  ])('%s', (_why, given, inEditable, expected) => {
    expect(matchShortcut(given, inEditable)?.id ?? null).toBe(expected);
  });
});

describe('labels by platform', () => {
  it.each([
    ['MacIntel', 'quick-command', '⌘⇧K'],
    ['iPad', 'next-tab', '⌃Tab'],
    ['Linux x86_64', 'quick-command', 'Ctrl+Shift+K'],
    ['Win32', 'settings', 'Ctrl+,'],
  ] as const)('%s writes %s as %s', (platform, id, expected) => {
    expect(shortcutLabel(id, platform)).toBe(expected);
  });
});
