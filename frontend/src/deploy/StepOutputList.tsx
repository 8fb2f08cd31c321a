import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { VirtualList } from '../components/ui/virtual-list';
import { outputRows, UNMEASURED_COLUMNS } from './output-rows';

const ROW_HEIGHT = 16;
// The list's side padding and room for its scroll bar, in pixels.
const GUTTER = 28;

/** How many characters of the monospace font fit across the element. */
function useColumns(box: RefObject<HTMLDivElement>, probe: RefObject<HTMLSpanElement>): number {
  const [columns, setColumns] = useState(UNMEASURED_COLUMNS);
  useLayoutEffect(() => {
    const element = box.current;
    const measure = () => {
      const charWidth = (probe.current?.getBoundingClientRect().width ?? 0) / 10;
      const width = element?.clientWidth ?? 0;
      if (charWidth > 0 && width > 0) setColumns(Math.max(20, Math.floor((width - GUTTER) / charWidth)));
    };
    measure();
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [box, probe]);
  return columns;
}

/**
 * A step's output, line by line in a virtual list: only the rows in view are in the page,
 * however long the output, and the end stays in view while `follow` is on and the user has
 * not scrolled away from it.
 */
export function StepOutputList({ text, follow }: { text: string; follow: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const columns = useColumns(box, probe);
  const rows = useMemo(() => outputRows(text, columns), [text, columns]);

  return (
    <div ref={box} className="relative font-mono text-xs leading-4">
      <span ref={probe} aria-hidden="true" className="invisible absolute whitespace-pre">
        0000000000
      </span>
      <VirtualList
        role="log"
        aria-label="Step output"
        data-testid="deploy-step-output"
        className="max-h-64 rounded bg-canvas px-2 py-2 text-ink"
        count={rows.length}
        rowHeight={ROW_HEIGHT}
        rowKey={(index) => String(index)}
        renderRow={(index) => <span className="block whitespace-pre" data-testid="deploy-output-row">{rows[index]}</span>}
        followEnd={follow}
      />
    </div>
  );
}
