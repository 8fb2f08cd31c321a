import { describe, expect, it } from 'vitest';
import { clampPanelWidth, widthFromPointer } from './panel-width';

describe('the assistant panel width', () => {
  it.each([
    ['the default fits a wide work area', 380, 1600, 380],
    ['never below 280', 100, 1600, 280],
    ['at most 65 % of the work area', 2000, 1600, 1040],
    ['and leaves 326 pixels to the terminal', 700, 900, 574],
    ['a narrow work area still gets 280', 380, 400, 280],
  ])('%s', (_why, width, area, expected) => {
    expect(clampPanelWidth(width, area)).toBe(expected);
  });

  it('follows the pointer from the right edge', () => {
    expect(widthFromPointer(1100, 1600, 1600)).toBe(500);
    expect(widthFromPointer(1590, 1600, 1600)).toBe(280);
  });
});
