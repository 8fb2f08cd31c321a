// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { foldToFit } from './toolbar-fold';

const LABEL_WIDTH = 60;

/** A row of labels of these ranks, whose controls take 100 pixels plus each name not folded. */
function rowOf(ranks: number[], width: { value: number }): HTMLElement {
  const row = document.createElement('div');
  for (const rank of ranks) {
    const label = document.createElement('span');
    label.dataset.fold = String(rank);
    row.appendChild(label);
  }
  const shown = () => [...row.querySelectorAll<HTMLElement>('[data-fold]')].filter((label) => label.dataset.folded !== 'true').length;
  Object.defineProperty(row, 'clientWidth', { get: () => width.value });
  Object.defineProperty(row, 'scrollWidth', { get: () => Math.max(width.value, 100 + LABEL_WIDTH * shown()) });
  return row;
}

const foldedRanks = (row: HTMLElement) =>
  [...row.querySelectorAll<HTMLElement>('[data-fold]')].filter((label) => label.dataset.folded === 'true').map((label) => Number(label.dataset.fold));

describe('a toolbar kept on one row', () => {
  it.each([
    ['wide enough for every name', 1000, []],
    ['one pixel short', 459, [1, 1, 1]],
    ['short of the pane buttons and the quick command', 279, [1, 1, 1, 2]],
    ['too narrow for any name', 120, [1, 1, 1, 2, 3, 3]],
  ])('folds the fewest ranks when %s', (_case, width, folded) => {
    const row = rowOf([1, 1, 1, 2, 3, 3], { value: width });
    foldToFit(row);
    expect(foldedRanks(row)).toEqual(folded);
  });

  it('unfolds the names again once the row is wide enough', () => {
    const width = { value: 150 };
    const row = rowOf([1, 2], width);
    foldToFit(row);
    expect(foldedRanks(row)).toEqual([1, 2]);
    width.value = 400;
    foldToFit(row);
    expect(foldedRanks(row)).toEqual([]);
  });
});
