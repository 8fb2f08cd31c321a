import { forwardRef, useCallback, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type HTMLAttributes, type ReactNode, type UIEvent } from 'react';
import { cn } from '../../lib/cn';
import { isScrolledToEnd, rowOffsets, visibleRange, visibleRangeOf } from './visible-range';

export interface VirtualListHandle {
  /** Scrolls just far enough that the row is in view. */
  scrollToIndex: (index: number) => void;
}

interface VirtualListProps extends Omit<HTMLAttributes<HTMLDivElement>, 'children'> {
  count: number;
  /** One height for every row, or each row's own (keep the function stable between renders). */
  rowHeight: number | ((index: number) => number);
  renderRow: (index: number) => ReactNode;
  rowKey: (index: number) => string;
  /** Extra rows drawn above and below the window so a fast scroll shows no gap. */
  overscan?: number;
  /** Keeps the last row in view as rows arrive, for as long as the user stays at the end. */
  followEnd?: boolean;
}

/**
 * A list of rows of known heights that mounts only the rows in view, so thousands of entries
 * scroll as smoothly as ten. The caller gives the element its height (a max-height class).
 */
export const VirtualList = forwardRef<VirtualListHandle, VirtualListProps>(function VirtualList(
  { count, rowHeight, renderRow, rowKey, overscan = 6, followEnd = false, className, onScroll, ...rest },
  ref,
) {
  const scroller = useRef<HTMLDivElement>(null);
  const offsets = useMemo(() => (typeof rowHeight === 'number' ? null : rowOffsets(count, rowHeight)), [count, rowHeight]);
  const topOf = (index: number) => (offsets ? offsets[index]! : index * (rowHeight as number));
  const heightOf = (index: number) => (offsets ? offsets[index + 1]! - offsets[index]! : (rowHeight as number));
  const totalHeight = offsets ? offsets[count]! : count * (rowHeight as number);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);
  // The content height when rows last changed: whether the user was at the end is read against it.
  const heightBefore = useRef(0);

  const measure = useCallback(() => setViewport(scroller.current?.clientHeight ?? 0), []);
  useLayoutEffect(() => {
    measure();
    const element = scroller.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [measure]);

  useImperativeHandle(ref, () => ({
    scrollToIndex: (index) => {
      const element = scroller.current;
      if (!element) return;
      if (index < 0 || index >= count) return;
      const top = topOf(index);
      const height = heightOf(index);
      if (top < element.scrollTop) element.scrollTop = top;
      else if (top + height > element.scrollTop + element.clientHeight) element.scrollTop = top + height - element.clientHeight;
    },
  }));

  // The scroll position is read here rather than from the last scroll event, which comes a frame
  // late: rows that arrive in between must not pull back a user who has just scrolled up.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const contentHeight = heightBefore.current;
    heightBefore.current = element.scrollHeight;
    if (!followEnd) return;
    if (!isScrolledToEnd({ scrollTop: element.scrollTop, viewport: element.clientHeight, contentHeight, slack: (count > 0 ? heightOf(count - 1) : 0) / 2 })) return;
    element.scrollTop = element.scrollHeight;
    // Drawn at the new place before the paint, not one frame later from the scroll event.
    setScrollTop(element.scrollTop);
  }, [count, followEnd, offsets, rowHeight]);

  const scrolled = (event: UIEvent<HTMLDivElement>) => {
    setScrollTop(event.currentTarget.scrollTop);
    onScroll?.(event);
  };

  const { first, last } = offsets
    ? visibleRangeOf({ offsets, scrollTop, viewport, overscan })
    : visibleRange({ count, rowHeight: rowHeight as number, scrollTop, viewport, overscan });
  const rows: ReactNode[] = [];
  for (let index = first; index < last; index += 1) {
    rows.push(
      <div key={rowKey(index)} className="absolute inset-x-0" style={{ top: topOf(index), height: heightOf(index) }}>
        {renderRow(index)}
      </div>,
    );
  }

  return (
    <div ref={scroller} onScroll={scrolled} className={cn('relative overflow-y-auto', className)} {...rest}>
      <div className="relative" style={{ height: totalHeight }}>
        {rows}
      </div>
    </div>
  );
});
