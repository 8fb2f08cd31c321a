import { useEffect, useRef, useState } from 'react';
import { File, Folder, Link2 } from 'lucide-react';
import type { FileEntry } from '../lib/file-commands';
import { isFolderKind, isLinkKind, opensOnClick, sizeText } from './file-pane';
import { rowWindow } from './virtual-window';

export const FILE_ROW_HEIGHT = 32;

interface FileListProps {
  entries: FileEntry[];
  selected: readonly string[];
  busy: boolean;
  label: string;
  onToggle: (path: string) => void;
  onOpen: (path: string) => void;
}

function KindIcon({ kind }: { kind: string }) {
  const Icon = isFolderKind(kind) ? Folder : isLinkKind(kind) ? Link2 : File;
  return <Icon className={isFolderKind(kind) ? 'h-4 w-4 shrink-0 text-accent' : 'h-4 w-4 shrink-0 text-subtle'} aria-hidden="true" />;
}

/** A listing that draws only the rows in view, so thousands of entries scroll like a handful. */
export function FileList({ entries, selected, busy, label, onToggle, onOpen }: FileListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);

  useEffect(() => {
    const element = scroller.current;
    if (!element) return;
    setViewport(element.clientHeight);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setViewport(element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // A new listing starts at its top.
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
    setScrollTop(0);
  }, [entries]);

  const checked = new Set(selected);
  const view = rowWindow(entries.length, FILE_ROW_HEIGHT, scrollTop, viewport);

  return (
    <div
      ref={scroller}
      className="min-h-0 flex-1 overflow-auto"
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      data-testid="file-list"
    >
      <ul aria-label={label} aria-rowcount={entries.length} className="relative" style={{ height: view.totalHeight }}>
        {entries.slice(view.start, view.end).map((entry, offset) => {
          const index = view.start + offset;
          return (
            <li
              key={entry.path}
              data-testid="file-row"
              aria-posinset={index + 1}
              aria-setsize={entries.length}
              className="absolute inset-x-0 flex items-center gap-2 border-b border-line/40 px-2 text-sm hover:bg-raised/60"
              style={{ top: index * FILE_ROW_HEIGHT, height: FILE_ROW_HEIGHT }}
            >
              <input
                type="checkbox"
                aria-label={`Select ${entry.name}`}
                checked={checked.has(entry.path)}
                disabled={busy}
                onChange={() => onToggle(entry.path)}
                className="h-4 w-4 shrink-0 accent-[rgb(var(--accent))]"
              />
              <button
                type="button"
                className="flex min-w-0 flex-1 items-center gap-2 text-left text-ink disabled:opacity-60"
                disabled={busy}
                onClick={() => (opensOnClick(entry.kind) ? onOpen(entry.path) : onToggle(entry.path))}
              >
                <KindIcon kind={entry.kind} />
                <span className="truncate" title={entry.name}>
                  {entry.name}
                </span>
              </button>
              <span className="shrink-0 font-mono text-2xs text-subtle">{sizeText(entry)}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
