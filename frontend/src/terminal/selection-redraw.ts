// The emulator redraws the selection once a frame while lines scroll, and each redraw draws
// every row again, on top of the rows the scrolled lines already had drawn that frame, and
// outside their pacing. With nothing selected before and nothing selected now, such a redraw
// shows nothing new; it is skipped. A click in the terminal leaves a selection that starts and
// ends at one cell, which selects nothing: it counts as nothing selected, or every frame of a
// flood after the click would draw the whole pane again. Every redraw that shows, changes or
// clears a selection runs as before. The hook is internal to the emulator: where a part of it
// is missing, nothing changes.

import { replaceMember } from './emulator-hook';

type Point = [number, number] | undefined;
type Redraw = (start: Point, end: Point, columnSelectMode: boolean) => void;

interface SelectionOwner {
  _core?: { _renderService?: { handleSelectionChanged?: Redraw } };
}

// A selection from a cell to the same cell, as a click leaves.
function selectsNothing(start: Point, end: Point): boolean {
  return start !== undefined && end !== undefined && start[0] === end[0] && start[1] === end[1];
}

/** Skips a terminal's selection redraws while nothing is or was selected; call after `open`.
 * The returned function puts the original back. */
export function skipIdleSelectionRedraws(terminal: object): () => void {
  const renderService = (terminal as SelectionOwner)._core?._renderService;
  const original = renderService?.handleSelectionChanged;
  if (!renderService || typeof original !== 'function') return () => {};
  // Unknown until the first redraw, which always runs.
  let shownEmpty = false;
  const redraw: Redraw = (start, end, columnSelectMode) => {
    const empty = (start === undefined && end === undefined) || selectsNothing(start, end);
    if (empty && shownEmpty) return;
    shownEmpty = false;
    original.call(renderService, start, end, columnSelectMode);
    shownEmpty = empty;
  };
  return replaceMember(renderService, 'handleSelectionChanged', redraw);
}
