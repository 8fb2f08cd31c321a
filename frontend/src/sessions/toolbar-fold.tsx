import { useEffect, useLayoutEffect, type ReactNode, type RefObject } from 'react';

/**
 * A button's name in a toolbar that keeps to one row: when the row's controls do not fit, names
 * give way by `rank`, lowest first, leaving the button's icon, with the name as its hint and its
 * accessible name.
 */
export function FoldLabel({ rank, children }: { rank: number; children: ReactNode }) {
  return (
    <span data-fold={rank} className="inline-flex items-center gap-2 overflow-hidden data-[folded=true]:-ml-2 data-[folded=true]:max-w-0">
      {children}
    </span>
  );
}

/** Folds the fewest ranks of the row's `FoldLabel`s that let its controls fit on one row. */
export function foldToFit(row: HTMLElement): void {
  const labels = [...row.querySelectorAll<HTMLElement>('[data-fold]')];
  const ranks = [...new Set(labels.map((label) => Number(label.dataset.fold)))].sort((a, b) => a - b);
  for (const upTo of [0, ...ranks]) {
    for (const label of labels) label.dataset.folded = String(Number(label.dataset.fold) <= upTo);
    if (row.scrollWidth <= row.clientWidth) return;
  }
}

/**
 * Keeps the row fitted as its width changes and as controls come and go (a control may be
 * shown by a store of its own, without the row rendering again).
 */
export function useFoldToFit(row: RefObject<HTMLElement>): void {
  useLayoutEffect(() => {
    if (row.current) foldToFit(row.current);
  });
  useEffect(() => {
    const element = row.current;
    if (!element) return;
    const fit = () => foldToFit(element);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(fit);
    resized?.observe(element);
    const changed = typeof MutationObserver === 'undefined' ? null : new MutationObserver(fit);
    changed?.observe(element, { childList: true, subtree: true, characterData: true });
    return () => {
      resized?.disconnect();
      changed?.disconnect();
    };
  }, [row]);
}
