import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Check, MoreHorizontal } from 'lucide-react';
import { PopupMenu } from '../components/ui/popup-menu';
import { cn } from '../lib/cn';
import type { Host } from '../lib/records';
import { HOST_DOT_FALLBACK, hostAddressLine } from './host-sections';

interface HostRowProps {
  host: Host;
  active: boolean;
  draggable: boolean;
  dragging: boolean;
  onConnect: () => void;
  onEdit: () => void;
  onDuplicate: () => Promise<unknown>;
  onDelete: () => void;
  onLinkProject?: () => void;
  onDragStart: () => void;
  onDragEnd: () => void;
  onDrop: () => void;
}

/** A row's height in the sidebar's list, the gap below it included; tags take one line more. */
export const HOST_ROW_HEIGHT = 54;
export const HOST_ROW_WITH_TAGS_HEIGHT = 76;
export const hostRowHeight = (host: Host): number => (host.tags.length > 0 ? HOST_ROW_WITH_TAGS_HEIGHT : HOST_ROW_HEIGHT);

/** How long a click waits for a second one, so a double-click edits without connecting too. */
export const DOUBLE_CLICK_WINDOW_MS = 250;

export function HostRow(props: HostRowProps) {
  const { host, active, draggable, dragging } = props;
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const pendingClick = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClick = () => {
    if (pendingClick.current !== null) clearTimeout(pendingClick.current);
    pendingClick.current = null;
  };
  useEffect(() => cancelClick, []);
  const close = () => setMenu(null);
  const address = hostAddressLine(host);

  const openAtButton = (event: MouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    const rect = event.currentTarget.getBoundingClientRect();
    setMenu({ x: rect.right, y: rect.bottom });
  };

  return (
    <div
      draggable={draggable}
      data-testid="host-row"
      data-host-id={host.id}
      onDragStart={(event) => {
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', host.id);
        props.onDragStart();
      }}
      onDragEnd={props.onDragEnd}
      onDragOver={(event) => draggable && event.preventDefault()}
      onDrop={(event) => {
        event.preventDefault();
        props.onDrop();
      }}
      className={cn('group relative h-full pb-0.5', dragging && 'opacity-50')}
    >
      <button
        type="button"
        title="Click to connect. Double-click to edit. Right-click for more."
        aria-current={active ? 'true' : undefined}
        onClick={(event) => {
          cancelClick();
          if (event.button !== 0 || event.detail > 1) return;
          if (event.detail === 0) return props.onConnect();
          pendingClick.current = setTimeout(() => {
            pendingClick.current = null;
            props.onConnect();
          }, DOUBLE_CLICK_WINDOW_MS);
        }}
        onDoubleClick={() => {
          cancelClick();
          props.onEdit();
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          setMenu({ x: event.clientX, y: event.clientY });
        }}
        className={cn(
          'flex h-full w-full items-start gap-2.5 overflow-hidden rounded-md py-2 pl-2.5 pr-9 text-left transition-colors',
          active ? 'bg-accent/10 ring-1 ring-inset ring-accent/30' : 'hover:bg-raised',
        )}
      >
        <span
          aria-hidden="true"
          className="mt-1.5 h-2 w-2 shrink-0 rounded-full"
          style={{ backgroundColor: host.color ?? HOST_DOT_FALLBACK }}
        />
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-1.5">
            <span className="truncate text-sm font-medium text-ink">{host.label}</span>
            {/* A tick, not a dot: a coloured dot reads as "online", even beside a host that just failed. */}
            {active && (
              <span role="img" aria-label="Selected" title="Selected" className="shrink-0 text-accent">
                <Check className="h-3 w-3" aria-hidden="true" />
              </span>
            )}
          </span>
          <span className="block truncate font-mono text-2xs text-muted">{address}</span>
          {host.tags.length > 0 && (
            <span className="mt-1 flex gap-1 overflow-hidden">
              {host.tags.slice(0, 3).map((tag) => (
                <span key={tag} className="shrink-0 rounded bg-raised px-1.5 py-px text-2xs text-muted">
                  {tag}
                </span>
              ))}
            </span>
          )}
        </span>
      </button>
      <button
        type="button"
        aria-label={`More actions for ${host.label}`}
        title={`More actions for ${host.label}`}
        onClick={openAtButton}
        className="absolute right-1.5 top-1.5 rounded p-1 text-subtle opacity-0 hover:bg-canvas hover:text-ink focus-visible:opacity-100 group-hover:opacity-100"
      >
        <MoreHorizontal className="h-4 w-4" aria-hidden="true" />
      </button>
      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          label={`Actions for ${host.label}`}
          onClose={close}
          items={[
            { label: 'Connect', onSelect: () => (close(), props.onConnect()) },
            { label: 'Edit', onSelect: () => (close(), props.onEdit()) },
            { label: 'Duplicate', onSelect: () => void props.onDuplicate().finally(close) },
            {
              label: 'Copy address',
              onSelect: () => {
                void navigator.clipboard?.writeText(address).catch(() => undefined);
                close();
              },
            },
            ...(props.onLinkProject ? [{ label: 'Link project…', onSelect: () => (close(), props.onLinkProject?.()) }] : []),
            { label: 'Delete', danger: true, onSelect: () => (close(), props.onDelete()) },
          ]}
        />
      )}
    </div>
  );
}
