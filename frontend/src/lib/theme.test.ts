import { describe, expect, it } from 'vitest';
import { terminalTheme } from '../terminal/terminal-options';
import { ANSI_COLOR_NAMES, resolveUiTheme, TERMINAL_PALETTES } from './theme';

describe('resolveUiTheme', () => {
  it.each([
    ['light stands as it is', 'light', false, 'light'],
    ['dark stands as it is', 'dark', true, 'dark'],
    ['system follows a light OS', 'system', true, 'light'],
    ['system follows a dark OS', 'system', false, 'dark'],
    ['solarized-dark follows the OS', 'solarized-dark', true, 'light'],
    ['one-dark follows the OS', 'one-dark', false, 'dark'],
  ])('%s', (_case, preference, prefersLight, expected) => {
    expect(resolveUiTheme(preference, prefersLight)).toBe(expected);
  });
});

// WCAG relative luminance and contrast ratio of two #rrggbb colours.
function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const c = Number.parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}
const contrast = (a: string, b: string) => {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high! + 0.05) / (low! + 0.05);
};

describe('the light terminal palette', () => {
  const light = terminalTheme('light');

  it.each(ANSI_COLOR_NAMES)('keeps %s readable on the light background', (name) => {
    const color = light[name];
    expect(color).toMatch(/^#[0-9a-f]{6}$/);
    expect(contrast(color!, TERMINAL_PALETTES.light.background)).toBeGreaterThanOrEqual(4.5);
  });

  it('leaves the dark palette on the emulator colours made for it', () => {
    expect(terminalTheme('dark')).toEqual({ background: '#0b1220', foreground: '#ffffff', cursor: '#22d3ee', selectionBackground: '#164e63' });
  });
});
