// Which rows of a fixed-height list are in view. Before the list has been measured (or where
// nothing measures, as in tests) a first screenful is assumed.
export const UNMEASURED_VIEWPORT = 480;

export function visibleRange({ count, rowHeight, scrollTop, viewport, overscan }: {
  count: number;
  rowHeight: number;
  scrollTop: number;
  viewport: number;
  overscan: number;
}): { first: number; last: number } {
  const height = viewport > 0 ? viewport : UNMEASURED_VIEWPORT;
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + overscan);
  return { first, last: Math.max(first, last) };
}

/** Whether a scrolled list shows its last row, give or take `slack` pixels. */
export function isScrolledToEnd({ scrollTop, viewport, contentHeight, slack }: {
  scrollTop: number;
  viewport: number;
  contentHeight: number;
  slack: number;
}): boolean {
  return contentHeight - (scrollTop + viewport) <= slack;
}

/** Where each row of a list of rows of varied heights starts; the last entry is the list's height. */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let index = 0; index < count; index += 1) offsets[index + 1] = offsets[index]! + heightOf(index);
  return offsets;
}

// The last row that starts at or above `top`.
function rowAt(offsets: Float64Array, top: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle]! <= top) low = middle;
    else high = middle - 1;
  }
  return Math.max(0, low);
}

/** The rows in view of a list of rows of varied heights, by their offsets (see rowOffsets). */
export function visibleRangeOf({ offsets, scrollTop, viewport, overscan }: {
  offsets: Float64Array;
  scrollTop: number;
  viewport: number;
  overscan: number;
}): { first: number; last: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { first: 0, last: 0 };
  const height = viewport > 0 ? viewport : UNMEASURED_VIEWPORT;
  const first = Math.max(0, rowAt(offsets, scrollTop) - overscan);
  const bottom = rowAt(offsets, scrollTop + height);
  const last = Math.min(count, bottom + 1 + overscan);
  return { first, last: Math.max(first, last) };
}
