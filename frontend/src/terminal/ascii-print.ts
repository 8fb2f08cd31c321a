// The emulator writes printed text one character at a time, asking for each its width, its
// charset, whether it joins the one before and whether a link is open; under a flood of plain
// text that is the largest part of parsing. When none of that can apply (no charset, no insert
// mode, no screen reader, no open link, and printable ASCII one cell wide in the active Unicode
// version), a run of printable ASCII is written row by row in one loop; a character at the end
// of a row (a wrap, or the last column again without wrapping) and every other character go
// through the emulator's own print, so the buffer ends as it would have. The hook is internal
// to the emulator: where a part of it is missing, nothing changes.

import { replaceMember } from './emulator-hook';

type Print = (data: Uint32Array, start: number, end: number) => void;

interface Attributes {
  fg: number;
  bg: number;
}

interface Row {
  getWidth(index: number): number;
  hasContent(index: number): boolean;
  setCellFromCodepoint(index: number, codePoint: number, width: number, attrs: Attributes): void;
}

interface Buffer {
  x: number;
  y: number;
  ybase: number;
  lines: { get(index: number): Row | undefined };
}

interface Unicode {
  activeVersion: string;
  charProperties(codePoint: number, preceding: number): number;
}

interface InputHandler {
  print?: Print;
  _getCurrentLinkId?: () => number | undefined;
  _activeBuffer?: Buffer;
  _curAttrData?: Attributes;
  _bufferService?: { cols: number };
  _charsetService?: { charset: unknown };
  _optionsService?: { rawOptions: { screenReaderMode?: boolean } };
  _coreService?: { modes: { insertMode: boolean } };
  _unicodeService?: Unicode;
  _parser?: { precedingJoinState: number };
  _dirtyRowTracker?: { markDirty(y: number): void };
}

const FIRST_PRINTABLE = 0x20;
const PAST_PRINTABLE = 0x7f;

const isPrintableAscii = (code: number) => code >= FIRST_PRINTABLE && code < PAST_PRINTABLE;

// A character's width sits in bits 1 and 2 of its properties, whether it joins the one before in bit 0.
const widthOf = (properties: number) => (properties >> 1) & 3;
const joins = (properties: number) => (properties & 1) !== 0;

// Whether every printable ASCII character is one cell wide, joins nothing and has the same
// properties whatever precedes it, in the given version: then a run's last character alone
// decides what follows the run.
function asciiIsPlain(unicode: Unicode): boolean {
  const before = [0, unicode.charProperties(0x41, 0), unicode.charProperties(0x4e00, 0), unicode.charProperties(0x301, 0x2)];
  for (let code = FIRST_PRINTABLE; code < PAST_PRINTABLE; code += 1) {
    const alone = unicode.charProperties(code, 0);
    if (widthOf(alone) !== 1 || joins(alone)) return false;
    if (before.some((preceding) => unicode.charProperties(code, preceding) !== alone)) return false;
  }
  return true;
}

function hasParts(handler: InputHandler): handler is Required<InputHandler> {
  return typeof handler.print === 'function' && typeof handler._getCurrentLinkId === 'function' &&
    !!handler._activeBuffer && !!handler._curAttrData && !!handler._bufferService && !!handler._charsetService &&
    !!handler._optionsService && !!handler._coreService && !!handler._unicodeService && !!handler._parser &&
    !!handler._dirtyRowTracker;
}

/** Writes runs of printable ASCII in one loop where the emulator's per-character work cannot
 * apply; call with any terminal. The returned function puts the original back. */
export function printAsciiRuns(terminal: object): () => void {
  const handler = (terminal as { _core?: { _inputHandler?: InputHandler } })._core?._inputHandler;
  if (!handler || !hasParts(handler)) return () => {};
  const original = handler.print;
  const plainIn = new Map<string, boolean>();
  const plainAscii = (unicode: Unicode) => {
    let plain = plainIn.get(unicode.activeVersion);
    if (plain === undefined) {
      plain = asciiIsPlain(unicode);
      plainIn.set(unicode.activeVersion, plain);
    }
    return plain;
  };

  // Writes data[start, end), all printable ASCII, from the cursor to the end of its row at most;
  // the position after the last character written.
  const writeRow = (data: Uint32Array, start: number, end: number): number => {
    const buffer = handler._activeBuffer;
    const row = buffer.lines.get(buffer.ybase + buffer.y);
    const cols = handler._bufferService.cols;
    if (!row || buffer.x >= cols) {
      // Wrapping, and a row that is not there, stay the emulator's.
      original.call(handler, data, start, start + 1);
      return start + 1;
    }
    const attributes = handler._curAttrData;
    handler._dirtyRowTracker.markDirty(buffer.y);
    let x = buffer.x;
    // The cell before held the left half of a wide character, as the emulator checks.
    if (x > 0 && row.getWidth(x - 1) === 2) row.setCellFromCodepoint(x - 1, 0, 1, attributes);
    const stop = Math.min(end, start + cols - x);
    for (let at = start; at < stop; at += 1) row.setCellFromCodepoint(x++, data[at]!, 1, attributes);
    buffer.x = x;
    const parser = handler._parser;
    parser.precedingJoinState = handler._unicodeService.charProperties(data[stop - 1]!, parser.precedingJoinState);
    // The cell after held the right half of a wide character whose left half is gone.
    if (x < cols && row.getWidth(x) === 0 && !row.hasContent(x)) row.setCellFromCodepoint(x, 0, 1, attributes);
    return stop;
  };

  const print: Print = function (this: InputHandler, data, start, end) {
    if (this !== handler || handler._charsetService.charset || handler._optionsService.rawOptions.screenReaderMode ||
        handler._coreService.modes.insertMode || handler._getCurrentLinkId() || !plainAscii(handler._unicodeService)) {
      original.call(this, data, start, end);
      return;
    }
    let at = start;
    while (at < end) {
      let run = at;
      if (isPrintableAscii(data[at]!)) {
        while (run < end && isPrintableAscii(data[run]!)) run += 1;
        while (at < run) at = writeRow(data, at, run);
      } else {
        while (run < end && !isPrintableAscii(data[run]!)) run += 1;
        original.call(handler, data, at, run);
        at = run;
      }
    }
  };
  return replaceMember(handler, 'print', print);
}
