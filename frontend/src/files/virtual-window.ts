// Which rows of a long list to draw: only those in view, plus a margin either side, so a
// listing of thousands of entries costs the page a screenful of rows.

export interface RowWindow {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
  /** Room left above the first row drawn. */
  offsetTop: number;
  /** Height of the whole list. */
  totalHeight: number;
}

export function rowWindow(count: number, rowHeight: number, scrollTop: number, viewportHeight: number, overscan = 8): RowWindow {
  const totalHeight = count * rowHeight;
  if (count === 0 || rowHeight <= 0) return { start: 0, end: 0, offsetTop: 0, totalHeight };
  // A scroll position past the end (the list just got shorter) shows the last screenful.
  const top = Math.max(0, Math.min(scrollTop, totalHeight - viewportHeight));
  const first = Math.floor(top / rowHeight);
  const visible = Math.ceil(Math.max(viewportHeight, rowHeight) / rowHeight) + 1;
  const start = Math.max(0, first - overscan);
  const end = Math.min(count, first + visible + overscan);
  return { start, end, offsetTop: start * rowHeight, totalHeight };
}
