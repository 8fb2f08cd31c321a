import { describe, expect, it } from 'vitest';
import { someSettings } from '../test-support/records';
import { CUSTOM_FONT_VALUE, draftOf, fontEntryFor, inputOfDraft, settingsInputError } from './settings-draft';

describe('the settings draft', () => {
  it.each([
    ['a listed family', 'Fira Code', 'Fira Code'],
    ['a listed family with blanks around it', ' Menlo ', 'Menlo'],
    ['the system monospace value', 'ui-monospace', 'ui-monospace'],
    ['a family of its own', 'Cascadia Code PL', CUSTOM_FONT_VALUE],
  ])('opens %s on the right font entry', (_case, family, entry) => {
    expect(fontEntryFor(family)).toBe(entry);
  });

  it('saves empty or zero numbers as the defaults, blank texts as null and telemetry off', () => {
    const draft = { ...draftOf(someSettings({ telemetry: true })), fontSize: '', scrollback: '0', defaultPort: ' ', defaultUser: '   ', localShell: ' /bin/zsh ' };
    expect(inputOfDraft(draft)).toMatchObject({
      fontSize: 14,
      scrollback: 10000,
      defaultPort: 22,
      defaultUser: null,
      localShell: '/bin/zsh',
      telemetry: false,
      id: 'default',
    });
    expect(inputOfDraft(draft)).not.toHaveProperty('fontEntry');
  });
});

describe('settingsInputError', () => {
  const input = (fields: Record<string, unknown>) => ({ ...someSettings(), ...fields });
  it.each([
    ['Dark with a capital D', { theme: 'Dark' }, 'Theme must be system, light, dark, solarized-dark, or one-dark.'],
    ['an empty font family', { fontFamily: '  ' }, 'Font family is required.'],
    ['a font family of 121 bytes', { fontFamily: 'f'.repeat(121) }, 'Keep font family names under 120 characters.'],
    ['font size 7', { fontSize: 7 }, 'Font size must be between 8 and 32.'],
    ['font size 33', { fontSize: 33 }, 'Font size must be between 8 and 32.'],
    ['the cursor style beam', { cursorStyle: 'beam' }, 'Cursor style must be block, underline, or bar.'],
    ['scrollback 99', { scrollback: 99 }, 'Scrollback must be between 100 and 100000.'],
    ['scrollback 100001', { scrollback: 100001 }, 'Scrollback must be between 100 and 100000.'],
    ['default port 70000', { defaultPort: 70000 }, 'Default port must be between 1 and 65535.'],
  ])('refuses %s with the core message', (_case, fields, message) => {
    expect(settingsInputError(input(fields))).toBe(message);
  });

  it.each([
    ['font sizes 8 and 32', { fontSize: 8 }, { fontSize: 32 }],
    ['scrollback 100 and 100000', { scrollback: 100 }, { scrollback: 100000 }],
    ['dark between blanks and a family of exactly 120 bytes', { theme: ' dark ' }, { fontFamily: 'f'.repeat(120) }],
  ])('accepts %s', (_case, a, b) => {
    expect(settingsInputError(input(a))).toBeNull();
    expect(settingsInputError(input(b))).toBeNull();
  });
});
