import { useEffect, useLayoutEffect, useRef, useState, type FocusEvent } from 'react';
import { File, Folder, Link2 } from 'lucide-react';
import type { FileEntry } from '../lib/file-commands';
import { isFolderKind, isLinkKind, opensOnClick, sizeText } from './file-pane';
import { rowWindow } from './virtual-window';
import { Checkbox } from '../components/ui/field';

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

/** The rows to draw: those in view, and the one holding the focus wherever it is, so it keeps it. */
export function drawnRows(start: number, end: number, focusedIndex: number): number[] {
  const rows = Array.from({ length: Math.max(0, end - start) }, (_, i) => start + i);
  if (focusedIndex >= 0 && (focusedIndex < start || focusedIndex >= end)) rows.push(focusedIndex);
  return rows;
}

/**
 * A listing that draws only the rows in view, so thousands of entries scroll like a handful. The
 * row holding the keyboard focus stays drawn while it scrolls out of sight, and a new listing
 * that no longer has it gives the focus to the list, so the focus never falls to the page.
 */
export function FileList({ entries, selected, busy, label, onToggle, onOpen }: FileListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);
  const [focusedPath, setFocusedPath] = useState<string | null>(null);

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

  const focusedIndex = focusedPath === null ? -1 : entries.findIndex((entry) => entry.path === focusedPath);

  // The focus fell out of the list (its row went with the old listing, or was switched off while
  // a listing ran), or was handed to the list itself while its rows were off: once the list is
  // usable again it goes back to that row, else to the first row, else to the list itself.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (busy || !element) return;
    const active = document.activeElement;
    const onList = active === element;
    if (focusedPath === null && !onList) return;
    if (!onList && active && active !== document.body) {
      if (focusedIndex < 0) setFocusedPath(null);
      return;
    }
    const rows = [...element.querySelectorAll<HTMLElement>('[data-testid="file-row"]')];
    const own = rows.find((row) => row.dataset.path === focusedPath);
    const target = [own, ...rows].map((row) => row?.querySelector<HTMLElement>('button:not(:disabled)')).find(Boolean);
    if (focusedIndex < 0) setFocusedPath(null);
    (target ?? element).focus();
  }, [busy, focusedPath, focusedIndex, entries]);

  const onFocus = (event: FocusEvent<HTMLElement>) => {
    const row = (event.target as HTMLElement).closest<HTMLElement>('[data-path]');
    setFocusedPath(row?.dataset.path ?? null);
  };
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    // A control switched off while a listing runs loses the focus to nobody: the list takes it back.
    if (!event.relatedTarget && (event.target as HTMLButtonElement | HTMLInputElement).disabled) return;
    if (!event.relatedTarget || !event.currentTarget.contains(event.relatedTarget as Node)) setFocusedPath(null);
  };

  const checked = new Set(selected);
  const view = rowWindow(entries.length, FILE_ROW_HEIGHT, scrollTop, viewport);

  return (
    <div
      ref={scroller}
      tabIndex={-1}
      className="min-h-0 flex-1 overflow-auto focus:outline-none"
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
      data-testid="file-list"
    >
      <ul aria-label={label} aria-rowcount={entries.length} className="relative" style={{ height: view.totalHeight }} onFocus={onFocus} onBlur={onBlur}>
        {drawnRows(view.start, view.end, focusedIndex).map((index) => {
          const entry = entries[index]!;
          return (
            <li
              key={entry.path}
              data-path={entry.path}
              data-testid="file-row"
              aria-posinset={index + 1}
              aria-setsize={entries.length}
              className="absolute inset-x-0 flex items-center gap-2 border-b border-line/40 px-2 text-sm hover:bg-raised/60"
              style={{ top: index * FILE_ROW_HEIGHT, height: FILE_ROW_HEIGHT }}
            >
              <Checkbox aria-label={`Select ${entry.name}`} checked={checked.has(entry.path)} disabled={busy} onChange={() => onToggle(entry.path)} />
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
