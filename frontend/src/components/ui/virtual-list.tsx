import { forwardRef, useCallback, useImperativeHandle, useLayoutEffect, useRef, useState, type HTMLAttributes, type ReactNode, type UIEvent } from 'react';
import { cn } from '../../lib/cn';
import { isScrolledToEnd, visibleRange } from './visible-range';

export interface VirtualListHandle {
  /** Scrolls just far enough that the row is in view. */
  scrollToIndex: (index: number) => void;
}

interface VirtualListProps extends Omit<HTMLAttributes<HTMLDivElement>, 'children'> {
  count: number;
  rowHeight: number;
  renderRow: (index: number) => ReactNode;
  rowKey: (index: number) => string;
  /** Extra rows drawn above and below the window so a fast scroll shows no gap. */
  overscan?: number;
  /** Keeps the last row in view as rows arrive, for as long as the user stays at the end. */
  followEnd?: boolean;
}

/**
 * A list of rows of one fixed height that mounts only the rows in view, so thousands of entries
 * scroll as smoothly as ten. The caller gives the element its height (a max-height class).
 */
export const VirtualList = forwardRef<VirtualListHandle, VirtualListProps>(function VirtualList(
  { count, rowHeight, renderRow, rowKey, overscan = 6, followEnd = false, className, onScroll, ...rest },
  ref,
) {
  const scroller = useRef<HTMLDivElement>(null);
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
      const top = index * rowHeight;
      if (top < element.scrollTop) element.scrollTop = top;
      else if (top + rowHeight > element.scrollTop + element.clientHeight) element.scrollTop = top + rowHeight - element.clientHeight;
    },
  }), [rowHeight]);

  // The scroll position is read here rather than from the last scroll event, which comes a frame
  // late: rows that arrive in between must not pull back a user who has just scrolled up.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const contentHeight = heightBefore.current;
    heightBefore.current = element.scrollHeight;
    if (!followEnd) return;
    if (!isScrolledToEnd({ scrollTop: element.scrollTop, viewport: element.clientHeight, contentHeight, slack: rowHeight / 2 })) return;
    element.scrollTop = element.scrollHeight;
    // Drawn at the new place before the paint, not one frame later from the scroll event.
    setScrollTop(element.scrollTop);
  }, [count, followEnd, rowHeight]);

  const scrolled = (event: UIEvent<HTMLDivElement>) => {
    setScrollTop(event.currentTarget.scrollTop);
    onScroll?.(event);
  };

  const { first, last } = visibleRange({ count, rowHeight, scrollTop, viewport, overscan });
  const rows: ReactNode[] = [];
  for (let index = first; index < last; index += 1) {
    rows.push(
      <div key={rowKey(index)} className="absolute inset-x-0" style={{ top: index * rowHeight, height: rowHeight }}>
        {renderRow(index)}
      </div>,
    );
  }

  return (
    <div ref={scroller} onScroll={scrolled} className={cn('relative overflow-y-auto', className)} {...rest}>
      <div className="relative" style={{ height: count * rowHeight }}>
        {rows}
      </div>
    </div>
  );
});
