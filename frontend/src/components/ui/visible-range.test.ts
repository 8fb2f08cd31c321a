import { describe, expect, it } from 'vitest';
import { isScrolledToEnd, rowOffsets, visibleRange, visibleRangeOf } from './visible-range';

describe('visible rows of a long list', () => {
  it.each([
    ['the top of 5000 rows', { count: 5000, scrollTop: 0, viewport: 360 }, { first: 0, last: 16 }],
    ['the middle', { count: 5000, scrollTop: 36_000, viewport: 360 }, { first: 994, last: 1016 }],
    ['the end stops at the last row', { count: 5000, scrollTop: 179_640, viewport: 360 }, { first: 4984, last: 5000 }],
    ['fewer rows than the window', { count: 3, scrollTop: 0, viewport: 360 }, { first: 0, last: 3 }],
    ['an unmeasured list draws a first screenful', { count: 5000, scrollTop: 0, viewport: 0 }, { first: 0, last: 20 }],
    ['an empty list', { count: 0, scrollTop: 0, viewport: 360 }, { first: 0, last: 0 }],
  ])('%s', (_why, given, expected) => {
    expect(visibleRange({ rowHeight: 36, overscan: 6, ...given })).toEqual(expected);
  });
});

describe('a list scrolled to its end', () => {
  it.each([
    ['at the last pixel', { scrollTop: 640, viewport: 360, contentHeight: 1000 }, true],
    ['within the slack of half a row', { scrollTop: 632, viewport: 360, contentHeight: 1000 }, true],
    ['a wheel turn above the end', { scrollTop: 560, viewport: 360, contentHeight: 1000 }, false],
    ['content shorter than the window', { scrollTop: 0, viewport: 360, contentHeight: 100 }, true],
    ['at the top of a long list', { scrollTop: 0, viewport: 360, contentHeight: 320_000 }, false],
  ])('%s', (_why, given, expected) => {
    expect(isScrolledToEnd({ slack: 8, ...given })).toBe(expected);
  });
});

describe('visible rows of a list of varied heights', () => {
  // Rows of 20 and 60 pixels by turns: row 2k starts at 80k, row 2k + 1 at 80k + 20.
  const offsets = rowOffsets(5000, (index) => (index % 2 === 0 ? 20 : 60));
  it.each([
    ['the top', { scrollTop: 0, viewport: 200 }, { first: 0, last: 8 }],
    ['inside a tall row', { scrollTop: 8030, viewport: 200 }, { first: 199, last: 208 }],
    ['the end stops at the last row', { scrollTop: 199_800, viewport: 200 }, { first: 4993, last: 5000 }],
    ['an unmeasured list draws a first screenful', { scrollTop: 0, viewport: 0 }, { first: 0, last: 15 }],
  ])('%s', (_why, given, expected) => {
    expect(visibleRangeOf({ offsets, overscan: 2, ...given })).toEqual(expected);
  });

  it('gives an empty list no rows and the whole height last', () => {
    expect(visibleRangeOf({ offsets: rowOffsets(0, () => 10), scrollTop: 0, viewport: 100, overscan: 2 })).toEqual({ first: 0, last: 0 });
    expect(offsets[5000]).toBe(200_000);
  });
});
