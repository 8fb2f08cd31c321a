// The emulator announces every line that scrolls while it parses output, and each announcement
// runs the listeners of the scroll area, the selection and the public scroll event; under a flood
// of output that costs about as much again as parsing it. Within one parse call those
// announcements are gathered into one, made when the call ends, which leaves each listener with
// the state it would have reached after the last line. The rows each scrolled line changes are
// still marked for drawing at once, as the emulator's own listener does. Lines scrolled outside
// parsing (a user's scrolling) are announced as before. The hook is internal to the emulator:
// where a part of it is missing, nothing changes.

import { replaceMember } from './emulator-hook';

type Fire = (position: number) => void;
type Parse = (...args: unknown[]) => unknown;

interface Core {
  _inputHandler?: { parse?: Parse; markRangeDirty?: (start: number, end: number) => void };
  _bufferService?: { _onScroll?: { fire?: Fire }; buffer: { ydisp: number; scrollTop: number; scrollBottom: number } };
}

/** Gathers the scrolled-line announcements of each parse call into one; call after `open`. The
 * returned function puts the originals back. */
export function coalesceScrolledLines(terminal: object): () => void {
  const core = (terminal as { _core?: Core })._core;
  const input = core?._inputHandler;
  const bufferService = core?._bufferService;
  const scrolled = bufferService?._onScroll;
  const parse = input?.parse;
  const fire = scrolled?.fire;
  const markRangeDirty = input?.markRangeDirty;
  if (!input || !bufferService || !scrolled || typeof parse !== 'function' || typeof fire !== 'function' ||
      typeof markRangeDirty !== 'function') return () => {};
  let parsing = false;
  let pending = false;
  const gathered: Fire = (position) => {
    if (!parsing) {
      fire.call(scrolled, position);
      return;
    }
    pending = true;
    const buffer = bufferService.buffer;
    markRangeDirty.call(input, buffer.scrollTop, buffer.scrollBottom);
  };
  const parseGathering: Parse = (...args) => {
    if (parsing) return parse.apply(input, args);
    parsing = true;
    try {
      return parse.apply(input, args);
    } finally {
      parsing = false;
      if (pending) {
        pending = false;
        fire.call(scrolled, bufferService.buffer.ydisp);
      }
    }
  };
  const restoreFire = replaceMember(scrolled, 'fire', gathered);
  const restoreParse = replaceMember(input, 'parse', parseGathering);
  return () => {
    restoreFire();
    restoreParse();
  };
}
