import { describe, expect, it } from 'vitest';
import {
  clampRatio,
  countLeaves,
  firstLeafId,
  leaf,
  leafIds,
  neighbourLeafId,
  leastHeight,
  placeTree,
  ratioAtPointer,
  ratioKeepingPaneHeight,
  readPaneTree,
  removeLeaf,
  setSplitRatio,
  splitLeaf,
  type PaneTree,
} from './pane-tree';

const split = (id: string, first: PaneTree, second: PaneTree, direction: 'horizontal' | 'vertical' = 'horizontal', ratio = 0.5): PaneTree => ({
  type: 'split',
  id,
  direction,
  ratio,
  first,
  second,
});

/** a | (b over c) */
const three = split('s1', leaf('a'), split('s2', leaf('b'), leaf('c'), 'vertical'));

describe('splitLeaf', () => {
  it('puts the split leaf first and the new one second, half and half', () => {
    expect(splitLeaf(leaf('a'), 'a', 'vertical', { splitId: 's', newLeafId: 'b' })).toEqual(split('s', leaf('a'), leaf('b'), 'vertical'));
  });

  it('turns three panes into four', () => {
    const four = splitLeaf(three, 'c', 'horizontal', { splitId: 's3', newLeafId: 'd' });
    expect(four && leafIds(four)).toEqual(['a', 'b', 'c', 'd']);
  });

  it.each([
    ['a tree of four panes', splitLeaf(three, 'a', 'vertical', { splitId: 's3', newLeafId: 'd' }) as PaneTree, 'a'],
    ['a leaf the tree does not hold', three, 'x'],
  ])('refuses %s', (_case, tree, leafId) => {
    expect(splitLeaf(tree, leafId, 'vertical', { splitId: 's9', newLeafId: 'z' })).toBeNull();
  });
});

describe('removeLeaf', () => {
  it.each([
    ['the sibling takes the split place', split('s', leaf('a'), leaf('b')), 'a', leaf('b')],
    ['a nested leaf leaves its sibling in the nested place', three, 'b', split('s1', leaf('a'), leaf('c'))],
    ['the only leaf leaves nothing', leaf('a'), 'a', null],
    ['an unknown leaf changes nothing', three, 'x', three],
  ])('%s', (_case, tree, leafId, expected) => {
    expect(removeLeaf(tree, leafId)).toEqual(expected);
  });

  it('leaves the first leaf of the remaining tree to take the focus', () => {
    const rest = removeLeaf(three, 'a');
    expect(rest && firstLeafId(rest)).toBe('b');
  });
});

describe('ratios', () => {
  it.each([
    [0.5, 0.5],
    [0, 0.15],
    [-3, 0.15],
    [1, 0.85],
    [0.9, 0.85],
    [Number.NaN, 0.5],
  ])('clamps %s to %s', (ratio, expected) => {
    expect(clampRatio(ratio)).toBe(expected);
  });

  it('sets the ratio of the named split only, clamped', () => {
    const tree = setSplitRatio(three, 's2', 0.99);
    expect(tree).toEqual(split('s1', leaf('a'), split('s2', leaf('b'), leaf('c'), 'vertical', 0.85)));
  });

  it.each([
    ['horizontal, the pointer at a quarter of the width', 'horizontal', 150, 0, 0.25],
    ['vertical, the pointer at the middle of the height', 'vertical', 0, 250, 0.5],
    ['dragged past the left edge', 'horizontal', 0, 0, 0.15],
    ['dragged past the bottom edge', 'vertical', 0, 900, 0.85],
  ] as const)('a divider %s', (_case, direction, x, y, expected) => {
    expect(ratioAtPointer(direction, { left: 100, top: 50, width: 200, height: 400 }, x, y)).toBeCloseTo(expected);
  });
});

describe('placeTree', () => {
  it('places every pane by the ratios of its splits', () => {
    const { leaves, splits } = placeTree(split('s1', leaf('a'), split('s2', leaf('b'), leaf('c'), 'vertical', 0.25), 'horizontal', 0.4));
    expect(leaves).toEqual([
      { id: 'a', box: { x: 0, y: 0, width: 0.4, height: 1 } },
      { id: 'b', box: { x: 0.4, y: 0, width: 0.6, height: 0.25 } },
      { id: 'c', box: { x: 0.4, y: 0.25, width: 0.6, height: 0.75 } },
    ]);
    expect(splits.map((s) => s.id)).toEqual(['s1', 's2']);
  });
});

describe('ratioKeepingPaneHeight', () => {
  const over = (first: PaneTree, second: PaneTree) => ({ direction: 'vertical' as const, first, second });
  // 600 pixels high, each pane needs 120.
  it.each([
    ['a drag within room keeps the ratio', over(leaf('a'), leaf('b')), 0.5, 0.5],
    ['the upper pane stops at its least height', over(leaf('a'), leaf('b')), 0.05, 0.2],
    ['the lower pane stops at its least height', over(leaf('a'), leaf('b')), 0.97, 0.8],
    ['two panes stacked below need twice the room', over(leaf('a'), split('s', leaf('b'), leaf('c'), 'vertical')), 0.9, 0.6],
    ['panes side by side below need the room of one', over(leaf('a'), split('s', leaf('b'), leaf('c'))), 0.9, 0.8],
    ['a lopsided split below needs room for its smaller pane', over(leaf('a'), split('s', leaf('b'), leaf('c'), 'vertical', 0.25)), 0.9, 0.2],
  ])('%s', (_, placed, dragged, expected) => {
    expect(ratioKeepingPaneHeight(placed, dragged, 600, 120)).toBeCloseTo(expected, 6);
  });

  it('shares a split too low for both sides in proportion to their needs', () => {
    const placed = { direction: 'vertical' as const, first: leaf('a'), second: split('s', leaf('b'), leaf('c'), 'vertical') };
    expect(ratioKeepingPaneHeight(placed, 0.9, 300, 120)).toBeCloseTo(1 / 3, 6);
  });

  it('leaves a side-by-side split to the usual clamp', () => {
    expect(ratioKeepingPaneHeight({ direction: 'horizontal', first: leaf('a'), second: leaf('b') }, 0.99, 100, 120)).toBe(0.85);
  });

  it('counts what a subtree needs with its own ratios kept', () => {
    expect(leastHeight(split('s', leaf('a'), leaf('b'), 'vertical', 0.25), 100)).toBe(400);
    expect(leastHeight(split('s', leaf('a'), split('t', leaf('b'), leaf('c'), 'vertical')), 100)).toBe(200);
  });
});

describe('neighbourLeafId', () => {
  /** (a over b) | (c over d) */
  const four = split('s1', split('s2', leaf('a'), leaf('b'), 'vertical'), split('s3', leaf('c'), leaf('d'), 'vertical'));

  it.each([
    [three, 'a', 'b'],
    [three, 'b', 'c'],
    [three, 'c', 'b'],
    [four, 'a', 'b'],
    [four, 'b', 'a'],
    [four, 'c', 'd'],
    [four, 'd', 'c'],
    [split('s', split('s2', leaf('a'), leaf('b')), leaf('c')), 'c', 'b'],
    [leaf('a'), 'a', null],
    [three, 'z', null],
  ])('in %j the pane beside %s is %s', (tree, closed, expected) => {
    expect(neighbourLeafId(tree, closed)).toBe(expected);
  });
});

describe('readPaneTree', () => {
  it('takes back a well-formed tree and clamps its ratios', () => {
    const stored = JSON.parse(JSON.stringify(split('s1', leaf('a'), leaf('b'), 'vertical', 0.95)));
    expect(readPaneTree(stored)).toEqual(split('s1', leaf('a'), leaf('b'), 'vertical', 0.85));
  });

  it.each([
    ['a bare text', 'leaf'],
    ['null', null],
    ['a leaf without an id', { type: 'leaf' }],
    ['an unknown node type', { type: 'grid', id: 'g' }],
    ['a split with an unknown direction', { ...split('s', leaf('a'), leaf('b')), direction: 'diagonal' }],
    ['a split whose ratio is text', { ...split('s', leaf('a'), leaf('b')), ratio: '0.5' }],
    ['a split missing its second child', { type: 'split', id: 's', direction: 'vertical', ratio: 0.5, first: leaf('a') }],
    ['an id used twice', split('s', leaf('a'), leaf('a'))],
    ['five panes', split('s1', split('s2', leaf('a'), leaf('b')), split('s3', leaf('c'), split('s4', leaf('d'), leaf('e'))))],
  ])('refuses %s', (_case, value) => {
    expect(readPaneTree(value)).toBeNull();
  });

  it('counts the leaves of a tree', () => {
    expect(countLeaves(three)).toBe(3);
  });
});
