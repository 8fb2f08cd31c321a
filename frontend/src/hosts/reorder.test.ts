import { describe, expect, it } from 'vitest';
import { applyOrder, reorderAfterDrop } from './reorder';

const items = ['1', '2', '3', '4'].map((id, index) => ({ id, sortOrder: index }));

describe('reorderAfterDrop', () => {
  it.each([
    ['the first dragged onto the third lands after it', '1', '3', ['2', '3', '1', '4']],
    ['the fourth dragged onto the second lands before it', '4', '2', ['1', '4', '2', '3']],
    ['a neighbour dragged down swaps places', '2', '3', ['1', '3', '2', '4']],
  ])('%s', (_case, dragged, target, expected) => {
    expect(reorderAfterDrop(items, dragged, target)).toEqual(expected);
  });

  it('follows the sort order, not the list order', () => {
    const shuffled = [items[3], items[1], items[0], items[2]].filter((item) => item !== undefined);
    expect(reorderAfterDrop(shuffled, '1', '3')).toEqual(['2', '3', '1', '4']);
  });

  it.each([
    ['onto itself', '2', '2'],
    ['onto an unknown row', '2', '9'],
  ])('moves nothing when dropped %s', (_case, dragged, target) => {
    expect(reorderAfterDrop(items, dragged, target)).toBeNull();
  });
});

describe('applyOrder', () => {
  it('gives listed items their index and keeps the others after them', () => {
    const ordered = applyOrder(
      [...items, { id: '5', sortOrder: 9 }],
      ['3', '1', '2', '4'],
    );
    expect(ordered.map((item) => [item.id, item.sortOrder])).toEqual([
      ['3', 0],
      ['1', 1],
      ['2', 2],
      ['4', 3],
      ['5', 9],
    ]);
  });
});
