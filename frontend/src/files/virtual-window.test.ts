import { describe, expect, it } from 'vitest';
import { rowWindow } from './virtual-window';

describe('rows drawn of a long list', () => {
  it.each([
    ['an empty list draws nothing', 0, 0, 300, { start: 0, end: 0, offsetTop: 0, totalHeight: 0 }],
    ['the top of 5000 rows draws a screenful and the margin below', 5000, 0, 300, { start: 0, end: 19, offsetTop: 0, totalHeight: 150000 }],
    ['the middle draws the rows in view with a margin either side', 5000, 30000, 300, { start: 992, end: 1019, offsetTop: 29760, totalHeight: 150000 }],
    ['the very end stops at the last row', 5000, 149700, 300, { start: 4982, end: 5000, offsetTop: 149460, totalHeight: 150000 }],
    ['a scroll position left over from a longer list shows the last rows', 20, 90000, 300, { start: 2, end: 20, offsetTop: 60, totalHeight: 600 }],
    ['a list shorter than the view draws every row', 3, 0, 300, { start: 0, end: 3, offsetTop: 0, totalHeight: 90 }],
    ['a view not measured yet still draws the first rows', 5000, 0, 0, { start: 0, end: 10, offsetTop: 0, totalHeight: 150000 }],
  ])('%s', (_case, count, scrollTop, viewport, expected) => {
    expect(rowWindow(count, 30, scrollTop, viewport)).toEqual(expected);
  });
});
