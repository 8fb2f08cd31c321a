// The emulator brings its scroll area (scrollbar size and position) up to date on every line
// that scrolls, which under a flood of output costs about as much as parsing the output does.
// Two hooks cut that down. While output scrolls, the update runs once a frame, when the page
// would show it anyway, instead of after every parse call. And once the scrollback is full and
// the view follows the bottom, every such update would set the size and position the scroll
// area already has; those are skipped. Any update that would change something runs as before.
// The hooks are internal to the emulator: where a part of it is missing, nothing changes.

import { replaceMember } from './emulator-hook';

type Sync = (...args: unknown[]) => void;

interface ScrollArea {
  getScrollDimensions(): { height: number; scrollHeight: number };
  getScrollPosition(): { scrollTop: number };
}

interface Viewport {
  _sync?: Sync;
  _latestYDisp?: number;
  _scrollableElement?: ScrollArea;
  _renderService?: { dimensions: { css: { canvas: { height: number }; cell: { height: number } } } };
  _bufferService?: { buffer: { ydisp: number; lines: { length: number } } };
}

interface ScrollAreaOwner {
  _core?: { _viewport?: Viewport };
}

// True when an update after scrolled lines would leave the scroll area as it is.
function alreadyInSync(viewport: Viewport): boolean {
  const area = viewport._scrollableElement;
  const css = viewport._renderService?.dimensions.css;
  const buffer = viewport._bufferService?.buffer;
  if (!area || !css || !buffer) return false;
  const size = area.getScrollDimensions();
  if (size.height !== css.canvas.height || size.scrollHeight !== css.cell.height * buffer.lines.length) return false;
  return buffer.ydisp === viewport._latestYDisp || area.getScrollPosition().scrollTop === buffer.ydisp * css.cell.height;
}

/** Skips a terminal's scroll area updates that would change nothing; call after `open`. The
 * returned function puts the original back. */
export function skipIdleScrollAreaSyncs(terminal: object): () => void {
  const viewport = (terminal as ScrollAreaOwner)._core?._viewport;
  const original = viewport?._sync;
  if (!viewport || typeof original !== 'function') return () => {};
  const sync: Sync = (...args) => {
    try {
      if (args.length === 0 && alreadyInSync(viewport)) return;
    } catch {
      // An emulator whose parts differ gets every update.
    }
    original.apply(viewport, args);
  };
  return replaceMember(viewport, '_sync', sync);
}

interface DeferringViewport {
  _sync?: Sync;
  scrollLines?: (...args: unknown[]) => void;
  scrollToLine?: (...args: unknown[]) => void;
}

interface DeferringOwner {
  element?: EventTarget;
  _core?: { _viewport?: DeferringViewport };
}

// What starts a user's scroll from the scroll area's own position.
const USER_SCROLL_EVENTS = ['wheel', 'mousedown', 'touchstart'] as const;

/** Brings a terminal's scroll area up to date once a frame while output scrolls, instead of
 * after every parse call; call after `open`. Every update reads the buffer when it runs, so the
 * frame's one update leaves the scroll area as the last of the skipped ones would have. A
 * user's scroll starts from the scroll area's position, so the pending update runs first when
 * one begins, as it does before an update asked for with a position. The returned function
 * puts the originals back. */
export function syncScrollAreaOncePerFrame(terminal: object): () => void {
  const owner = terminal as DeferringOwner;
  const viewport = owner._core?._viewport;
  const sync = viewport?._sync;
  const { scrollLines, scrollToLine } = viewport ?? {};
  if (!viewport || typeof sync !== 'function' || typeof scrollLines !== 'function' || typeof scrollToLine !== 'function' ||
      typeof requestAnimationFrame !== 'function' || typeof cancelAnimationFrame !== 'function') return () => {};
  let frame: number | undefined;
  const flush = () => {
    if (frame === undefined) return;
    cancelAnimationFrame(frame);
    frame = undefined;
    sync.call(viewport);
  };
  const perFrame: Sync = (...args) => {
    if (args.length > 0) {
      flush();
      sync.apply(viewport, args);
      return;
    }
    frame ??= requestAnimationFrame(() => {
      frame = undefined;
      sync.call(viewport);
    });
  };
  const restoreSync = replaceMember(viewport, '_sync', perFrame);
  const restoreScrollLines = replaceMember(viewport, 'scrollLines', (...args: unknown[]) => {
    flush();
    scrollLines.apply(viewport, args);
  });
  const restoreScrollToLine = replaceMember(viewport, 'scrollToLine', (...args: unknown[]) => {
    flush();
    scrollToLine.apply(viewport, args);
  });
  // Capturing, so the update runs before the scroll area handles the event.
  for (const name of USER_SCROLL_EVENTS) owner.element?.addEventListener(name, flush, { capture: true, passive: true });
  return () => {
    if (frame !== undefined) cancelAnimationFrame(frame);
    frame = undefined;
    for (const name of USER_SCROLL_EVENTS) owner.element?.removeEventListener(name, flush, { capture: true });
    restoreSync();
    restoreScrollLines();
    restoreScrollToLine();
  };
}
