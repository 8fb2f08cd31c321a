import { describe, expect, it } from 'vitest';
import { resolveUiTheme } from './theme';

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
