// The emulator brings its scroll area (scrollbar size and position) up to date on every line
// that scrolls, which under a flood of output costs about as much as parsing the output does.
// Once the scrollback is full and the view follows the bottom, every such update would set
// the size and position the scroll area already has; those are skipped. Any update that would
// change something runs as before, at once. The hook is internal to the emulator: where a part
// of it is missing, nothing changes.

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
