// The split layout of a terminal tab: a binary tree whose leaves are panes. "horizontal" puts
// `first` left of `second`, "vertical" puts it above; `ratio` is the share of `first`.

export type SplitDirection = 'horizontal' | 'vertical';

export interface PaneLeaf {
  type: 'leaf';
  id: string;
}

export interface PaneSplit {
  type: 'split';
  id: string;
  direction: SplitDirection;
  ratio: number;
  first: PaneTree;
  second: PaneTree;
}

export type PaneTree = PaneLeaf | PaneSplit;

export const MAX_PANES_PER_TAB = 4;
export const MIN_SPLIT_RATIO = 0.15;
export const MAX_SPLIT_RATIO = 0.85;
export const NEW_SPLIT_RATIO = 0.5;

export function newLayoutId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return uuid;
  const hex = Math.floor(Math.random() * 0xffffffff).toString(16).padStart(8, '0');
  return `pane-${Date.now()}-${hex}`;
}

export const leaf = (id: string): PaneLeaf => ({ type: 'leaf', id });

export function clampRatio(ratio: number): number {
  if (!Number.isFinite(ratio)) return NEW_SPLIT_RATIO;
  return Math.min(MAX_SPLIT_RATIO, Math.max(MIN_SPLIT_RATIO, ratio));
}

export function leafIds(tree: PaneTree): string[] {
  return tree.type === 'leaf' ? [tree.id] : [...leafIds(tree.first), ...leafIds(tree.second)];
}

export const countLeaves = (tree: PaneTree): number => leafIds(tree).length;

/** The leaf reached by following `first` down. */
export function firstLeafId(tree: PaneTree): string {
  return tree.type === 'leaf' ? tree.id : firstLeafId(tree.first);
}

/** The leaf reached by following `second` down. */
function lastLeafId(tree: PaneTree): string {
  return tree.type === 'leaf' ? tree.id : lastLeafId(tree.second);
}

/**
 * The pane next to a leaf, which takes its place when it closes: in the sibling that fills the
 * split, the leaf on the closed pane's side. Null for a lone leaf or one the tree does not hold.
 */
export function neighbourLeafId(tree: PaneTree, leafId: string): string | null {
  if (tree.type === 'leaf') return null;
  if (tree.first.type === 'leaf' && tree.first.id === leafId) return firstLeafId(tree.second);
  if (tree.second.type === 'leaf' && tree.second.id === leafId) return lastLeafId(tree.first);
  return neighbourLeafId(tree.first, leafId) ?? neighbourLeafId(tree.second, leafId);
}

/**
 * Replaces the leaf with a split holding it first and a new leaf second. Null when the tree
 * already has the most panes or does not hold the leaf.
 */
export function splitLeaf(
  tree: PaneTree,
  leafId: string,
  direction: SplitDirection,
  ids: { splitId: string; newLeafId: string },
): PaneTree | null {
  if (countLeaves(tree) >= MAX_PANES_PER_TAB || !leafIds(tree).includes(leafId)) return null;
  const replace = (node: PaneTree): PaneTree => {
    if (node.type === 'leaf') {
      if (node.id !== leafId) return node;
      return { type: 'split', id: ids.splitId, direction, ratio: NEW_SPLIT_RATIO, first: node, second: leaf(ids.newLeafId) };
    }
    return { ...node, first: replace(node.first), second: replace(node.second) };
  };
  return replace(tree);
}

/** Removes a leaf; its sibling takes the split's place. Null when the leaf is the whole tree. */
export function removeLeaf(tree: PaneTree, leafId: string): PaneTree | null {
  if (tree.type === 'leaf') return tree.id === leafId ? null : tree;
  const first = removeLeaf(tree.first, leafId);
  const second = removeLeaf(tree.second, leafId);
  if (first === null) return second;
  if (second === null) return first;
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

export function setSplitRatio(tree: PaneTree, splitId: string, ratio: number): PaneTree {
  if (tree.type === 'leaf') return tree;
  if (tree.id === splitId) return { ...tree, ratio: clampRatio(ratio) };
  const first = setSplitRatio(tree.first, splitId, ratio);
  const second = setSplitRatio(tree.second, splitId, ratio);
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The ratio a divider dragged to the pointer gives, clamped. */
export function ratioAtPointer(direction: SplitDirection, rect: Rect, x: number, y: number): number {
  const raw = direction === 'horizontal' ? (x - rect.left) / rect.width : (y - rect.top) / rect.height;
  return clampRatio(raw);
}

/** The least height a subtree takes, its own ratios kept, when each pane needs `paneMin` pixels. */
export function leastHeight(tree: PaneTree, paneMin: number): number {
  if (tree.type === 'leaf') return paneMin;
  const first = leastHeight(tree.first, paneMin);
  const second = leastHeight(tree.second, paneMin);
  if (tree.direction === 'horizontal') return Math.max(first, second);
  return Math.max(first / tree.ratio, second / (1 - tree.ratio));
}

/**
 * The ratio of a split dragged to `ratio` with every pane below and above the divider kept at
 * least `paneMin` pixels high, within the usual clamp; `height` is the split's own. Where the
 * split is too low for both sides, its room is shared in proportion to what each side needs.
 */
export function ratioKeepingPaneHeight(
  split: Pick<PlacedSplit, 'direction' | 'first' | 'second'>,
  ratio: number,
  height: number,
  paneMin: number,
): number {
  const clamped = clampRatio(ratio);
  if (split.direction !== 'vertical' || !(height > 0)) return clamped;
  const first = leastHeight(split.first, paneMin);
  const second = leastHeight(split.second, paneMin);
  const lowest = Math.max(MIN_SPLIT_RATIO, first / height);
  const highest = Math.min(MAX_SPLIT_RATIO, 1 - second / height);
  if (lowest > highest) return clampRatio(first / (first + second));
  return Math.min(highest, Math.max(lowest, clamped));
}

/**
 * A stored layout taken back when well formed: leaves and splits with text ids, a known
 * direction, a numeric ratio (clamped on the way in), at most four leaves, no id used twice.
 */
export function readPaneTree(value: unknown): PaneTree | null {
  const seen = new Set<string>();
  const read = (node: unknown): PaneTree | null => {
    if (typeof node !== 'object' || node === null) return null;
    const record = node as Record<string, unknown>;
    if (typeof record.id !== 'string' || seen.has(record.id)) return null;
    seen.add(record.id);
    if (record.type === 'leaf') return leaf(record.id);
    if (record.type !== 'split') return null;
    if (record.direction !== 'horizontal' && record.direction !== 'vertical') return null;
    if (typeof record.ratio !== 'number' || !Number.isFinite(record.ratio)) return null;
    const first = read(record.first);
    const second = first && read(record.second);
    if (!first || !second) return null;
    return { type: 'split', id: record.id, direction: record.direction, ratio: clampRatio(record.ratio), first, second };
  };
  const tree = read(value);
  return tree && countLeaves(tree) <= MAX_PANES_PER_TAB ? tree : null;
}

export interface LayoutBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PlacedSplit {
  id: string;
  direction: SplitDirection;
  ratio: number;
  box: LayoutBox;
  first: PaneTree;
  second: PaneTree;
}

/**
 * Where each leaf and split sits, as fractions of the tab's area. Panes are drawn side by side
 * from this flat list, so a split or a closed neighbour never re-creates a pane's terminal.
 */
export function placeTree(tree: PaneTree, box: LayoutBox = { x: 0, y: 0, width: 1, height: 1 }) {
  const leaves: Array<{ id: string; box: LayoutBox }> = [];
  const splits: PlacedSplit[] = [];
  const walk = (node: PaneTree, area: LayoutBox) => {
    if (node.type === 'leaf') {
      leaves.push({ id: node.id, box: area });
      return;
    }
    splits.push({ id: node.id, direction: node.direction, ratio: node.ratio, box: area, first: node.first, second: node.second });
    if (node.direction === 'horizontal') {
      const width = area.width * node.ratio;
      walk(node.first, { ...area, width });
      walk(node.second, { ...area, x: area.x + width, width: area.width - width });
    } else {
      const height = area.height * node.ratio;
      walk(node.first, { ...area, height });
      walk(node.second, { ...area, y: area.y + height, height: area.height - height });
    }
  };
  walk(tree, box);
  return { leaves, splits };
}
