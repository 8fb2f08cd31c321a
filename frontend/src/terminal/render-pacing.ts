// The emulator draws the rows that changed on every animation frame. While output scrolls the
// pane, every row changes, so each frame draws the whole pane again, and the engine paints it
// without compositing: under a flood that drawing takes as much of the page's thread as
// parsing the output does, and every frame the core copies the painted pane again. Draws of
// output are paced to at most one per RENDER_INTERVAL_MS, or one per TYPING_RENDER_INTERVAL_MS
// while the user types into the terminal (a key within TYPING_SPELL_MS), so echoes stay quick
// while a flood nobody types into costs few frames: a draw of new output asked for sooner after
// the last draw waits for the frame after the interval, with the rows of every request in
// between. A draw after a quiet spell (a typed key's echo) and a draw without new output (a
// user's scrolling) run on the next frame as before. The emulator also moves its hidden input
// field to the cursor after every piece of output it parses; each move is a paint the page
// sends to the core on its own, so under a flood the field follows the cursor once per draw
// instead. The hooks are internal to the emulator: where a part of them is missing, nothing
// changes.

import { replaceMember } from './emulator-hook';

export const RENDER_INTERVAL_MS = 120;
export const TYPING_RENDER_INTERVAL_MS = 40;
export const TYPING_SPELL_MS = 1000;

/** The clock and the timers the pacing waits with. */
export interface RenderClock {
  now: () => number;
  setTimeout: (task: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

interface Debouncer {
  _animationFrame?: number;
  _innerRefresh?: () => void;
  _rowStart?: number;
}

interface PacedOwner {
  _core?: { _renderService?: { _renderDebouncer?: Debouncer }; _syncTextArea?: () => void };
  onWriteParsed?: (listener: () => void) => { dispose(): void };
  onData?: (listener: () => void) => { dispose(): void };
}

const PAGE_CLOCK: RenderClock = {
  now: () => performance.now(),
  setTimeout: (task, ms) => setTimeout(task, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Stands for the pending frame while a draw waits out the interval, so requests in between only
// widen the rows to draw.
const WAITING = -1;

// The emulator's hidden input field moves to the cursor when `follow` is called, if it was asked
// to since, instead of after every parse.
function deferInputField(core: NonNullable<PacedOwner['_core']>): { follow: () => void; restore: () => void } {
  const sync = core._syncTextArea;
  if (typeof sync !== 'function') return { follow: () => {}, restore: () => {} };
  let moved = false;
  const restore = replaceMember(core, '_syncTextArea', () => {
    moved = true;
  });
  const follow = () => {
    if (!moved) return;
    moved = false;
    sync.call(core);
  };
  return { follow, restore };
}

/** Paces a terminal's draws to one per RENDER_INTERVAL_MS (TYPING_RENDER_INTERVAL_MS while the
 * user types); call after `open`. The returned function puts the original back and lets a
 * waiting draw go on the next frame. */
export function paceRenders(terminal: object, clock: RenderClock = PAGE_CLOCK): () => void {
  const owner = terminal as PacedOwner;
  const debouncer = owner._core?._renderService?._renderDebouncer;
  const inner = debouncer?._innerRefresh;
  if (!debouncer || typeof inner !== 'function' || typeof owner.onWriteParsed !== 'function' ||
      typeof owner.onData !== 'function' || typeof requestAnimationFrame !== 'function') return () => {};
  let lastDrawAt = -Infinity;
  let lastKeyAt = -Infinity;
  let waiting: unknown = null;
  let outputSinceDraw = false;
  const inputField = deferInputField(owner._core!);
  const parsed = owner.onWriteParsed(() => {
    outputSinceDraw = true;
  });
  const nextFrame = () => {
    waiting = null;
    debouncer._animationFrame = requestAnimationFrame(() => debouncer._innerRefresh?.());
  };
  const interval = () => (clock.now() - lastKeyAt < TYPING_SPELL_MS ? TYPING_RENDER_INTERVAL_MS : RENDER_INTERVAL_MS);
  // A key shortens a draw already waiting out the longer interval, so its echo is not held back.
  const typed = owner.onData(() => {
    lastKeyAt = clock.now();
    if (waiting === null) return;
    clock.clearTimeout(waiting);
    waiting = clock.setTimeout(nextFrame, Math.max(0, TYPING_RENDER_INTERVAL_MS - (clock.now() - lastDrawAt)));
  });
  const paced = () => {
    const since = clock.now() - lastDrawAt;
    const drawing = debouncer._rowStart !== undefined;
    const wait = interval() - since;
    // New output to draw, too soon after the last draw: wait for the interval's end.
    if (drawing && outputSinceDraw && wait > 0) {
      debouncer._animationFrame = WAITING;
      waiting = clock.setTimeout(nextFrame, wait);
      return;
    }
    if (drawing) {
      lastDrawAt = clock.now();
      outputSinceDraw = false;
    }
    inner.call(debouncer);
    inputField.follow();
  };
  const restore = replaceMember(debouncer, '_innerRefresh', paced);
  return () => {
    parsed.dispose();
    typed.dispose();
    restore();
    inputField.restore();
    inputField.follow();
    if (waiting === null) return;
    clock.clearTimeout(waiting);
    nextFrame();
  };
}
