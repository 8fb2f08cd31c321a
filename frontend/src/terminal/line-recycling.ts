// Once the scrollback is full, the emulator reuses the oldest line for each new one, copying a
// blank line into it; the copy makes two new records for the line's combined characters and
// extended attributes every time, even when both lines have none. Under a flood of short lines
// (`yes`) that is over a hundred bytes of garbage a line, some forty times the output itself,
// and the engine lets it pile up to the size of the live scrollback before it collects: a
// window of twenty such terminals went past 2 GB. The copy keeps the line's own records when
// both are empty and makes new ones otherwise, as before. Lines are one class for every
// terminal, so the hook goes on that class once. The hook is internal to the emulator: where a
// part of it is missing, nothing changes.

type Records = Record<string, unknown>;

interface Line {
  _data: Uint32Array;
  _combined: Records;
  _extendedAttrs: Records;
  length: number;
  isWrapped: boolean;
  copyFrom(line: Line): void;
}

interface LineOwner {
  _core?: { _bufferService?: { buffer?: { lines?: { get(index: number): unknown } } } };
}

const HOOKED = Symbol('korvelt.lineRecycling');

function isEmpty(records: Records): boolean {
  for (const _ in records) return false;
  return true;
}

// The target's own record when both are empty, else a new copy of the source's.
function copyRecords(target: Records, source: Records): Records {
  if (isEmpty(source) && isEmpty(target)) return target;
  const copy: Records = {};
  for (const key in source) copy[key] = source[key];
  return copy;
}

function copyLine(this: Line, line: Line): void {
  if (this.length !== line.length) this._data = new Uint32Array(line._data);
  else this._data.set(line._data);
  this.length = line.length;
  this._combined = copyRecords(this._combined, line._combined);
  this._extendedAttrs = copyRecords(this._extendedAttrs, line._extendedAttrs);
  this.isWrapped = line.isWrapped;
}

function isLine(value: unknown): value is Line {
  const line = value as Partial<Line> | undefined;
  return !!line && line._data instanceof Uint32Array && typeof line._combined === 'object' &&
    typeof line._extendedAttrs === 'object' && typeof line.length === 'number' && typeof line.copyFrom === 'function';
}

/** Makes the emulator's line copy keep empty records; call with any terminal. Stays for every
 * terminal of the page. */
export function recycleLineRecords(terminal: object): void {
  const line = (terminal as LineOwner)._core?._bufferService?.buffer?.lines?.get(0);
  if (!isLine(line)) return;
  const lineClass = Object.getPrototypeOf(line) as Line & { [HOOKED]?: true };
  if (lineClass[HOOKED] || !Object.prototype.hasOwnProperty.call(lineClass, 'copyFrom')) return;
  lineClass.copyFrom = copyLine;
  lineClass[HOOKED] = true;
}
