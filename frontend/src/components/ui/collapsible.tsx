import { useState, type ReactNode } from 'react';
import { ChevronRight } from 'lucide-react';

/** A titled box whose body opens and closes from its heading; `aside` sits at the heading's end. */
export function Collapsible({ title, startsOpen, aside, children }: { title: string; startsOpen: boolean; aside?: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(startsOpen);
  return (
    <section aria-label={title} className="rounded-lg border border-line bg-surface">
      <div className="flex items-center gap-2 px-3 py-2">
        <button type="button" aria-expanded={open} onClick={() => setOpen((now) => !now)} className="flex flex-1 items-center gap-2 text-left text-sm font-semibold text-ink">
          <ChevronRight className={open ? 'h-4 w-4 rotate-90 transition-transform' : 'h-4 w-4 transition-transform'} aria-hidden="true" />
          {title}
        </button>
        {typeof aside === 'string' ? <span className="text-xs text-subtle">{aside}</span> : aside}
      </div>
      {open && <div className="border-t border-line px-3 py-3">{children}</div>}
    </section>
  );
}
