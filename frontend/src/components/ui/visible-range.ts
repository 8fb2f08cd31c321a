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
