import { useCallback, useEffect, useState, type RefObject, type WheelEvent } from 'react';

export interface StripReach {
  /** Tabs lie beyond the left edge. */
  before: boolean;
  /** Tabs lie beyond the right edge. */
  after: boolean;
}

const NOTHING_HIDDEN: StripReach = { before: false, after: false };

/** Which sides of a horizontally scrolled strip hide tabs; a pixel of rounding hides nothing. */
export function stripReach(element: Pick<HTMLElement, 'scrollLeft' | 'scrollWidth' | 'clientWidth'>): StripReach {
  const hidden = element.scrollWidth - element.clientWidth;
  if (hidden <= 1) return NOTHING_HIDDEN;
  return { before: element.scrollLeft > 1, after: element.scrollLeft < hidden - 1 };
}

/**
 * The reach of a tab strip that scrolls sideways without a scroll bar of its own (a bar would lie
 * over the tabs and take their clicks): the hidden sides, a step by most of a strip's width, and
 * a mouse wheel turned into sideways scrolling.
 */
export function useStripScroll(strip: RefObject<HTMLElement | null>, watched: unknown) {
  const [reach, setReach] = useState<StripReach>(NOTHING_HIDDEN);

  const measure = useCallback(() => {
    const element = strip.current;
    if (!element) return;
    const next = stripReach(element);
    setReach((now) => (now.before === next.before && now.after === next.after ? now : next));
  }, [strip]);

  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    measure();
    element.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => {
      element.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [strip, measure]);

  // Tabs opened or closed change the width without resizing the strip.
  useEffect(measure, [measure, watched]);

  const step = useCallback(
    (direction: -1 | 1) => {
      const element = strip.current;
      if (!element) return;
      element.scrollBy?.({ left: direction * Math.max(80, element.clientWidth * 0.8), behavior: 'smooth' });
      measure();
    },
    [strip, measure],
  );

  const onWheel = useCallback(
    (event: WheelEvent<HTMLElement>) => {
      const element = strip.current;
      // A sideways wheel or trackpad already scrolls the strip by itself.
      if (!element || Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      element.scrollLeft += event.deltaY;
      measure();
    },
    [strip, measure],
  );

  return { reach, step, onWheel };
}
