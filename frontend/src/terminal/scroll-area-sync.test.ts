import { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { skipIdleScrollAreaSyncs, syncScrollAreaOncePerFrame } from './scroll-area-sync';

const CELL = 17;
const CANVAS = 340;

// A viewport whose update sets the scroll area from the buffer, as the emulator's does.
function fakeTerminal() {
  const area = { height: CANVAS, scrollHeight: 0, scrollTop: 0 };
  const buffer = { ydisp: 0, lines: { length: 20 } };
  const viewport = {
    calls: 0,
    _latestYDisp: undefined as number | undefined,
    _renderService: { dimensions: { css: { canvas: { height: CANVAS }, cell: { height: CELL } } } },
    _bufferService: { buffer },
    _scrollableElement: {
      getScrollDimensions: () => ({ height: area.height, scrollHeight: area.scrollHeight }),
      getScrollPosition: () => ({ scrollTop: area.scrollTop }),
    },
    _sync(ydisp: number = buffer.ydisp) {
      viewport.calls += 1;
      area.scrollHeight = CELL * buffer.lines.length;
      if (ydisp !== viewport._latestYDisp) area.scrollTop = ydisp * CELL;
    },
  };
  return { terminal: { _core: { _viewport: viewport } }, viewport, area, buffer };
}

describe('skipping idle scroll area updates', () => {
  it('runs the updates that change the scroll area and skips those that would not', () => {
    const { terminal, viewport, area, buffer } = fakeTerminal();
    skipIdleScrollAreaSyncs(terminal);
    viewport._sync();
    expect(viewport.calls).toBe(1);
    // A full scrollback at the bottom: the same size and position line after line.
    for (let line = 0; line < 100; line += 1) viewport._sync();
    expect(viewport.calls).toBe(1);
    buffer.lines.length += 1;
    buffer.ydisp += 1;
    viewport._sync();
    expect(viewport.calls).toBe(2);
    expect(area).toEqual({ height: CANVAS, scrollHeight: CELL * 21, scrollTop: CELL });
    // The scroll area moved on its own (a wheel): the next update puts it back.
    area.scrollTop = 0;
    viewport._sync();
    expect(viewport.calls).toBe(3);
    viewport._sync(1);
    expect(viewport.calls).toBe(4);
  });

  it('puts the original back when undone and leaves an emulator without the hook alone', () => {
    const { terminal, viewport } = fakeTerminal();
    const original = viewport._sync;
    skipIdleScrollAreaSyncs(terminal)();
    expect(viewport._sync).toBe(original);
    expect(() => skipIdleScrollAreaSyncs({})()).not.toThrow();
    const partial = { _core: { _viewport: { calls: 0, _sync() { partial._core._viewport.calls += 1; } } } };
    skipIdleScrollAreaSyncs(partial);
    partial._core._viewport._sync();
    expect(partial._core._viewport.calls).toBe(1);
  });
});

// Frames run only when the test says so.
let frames: Map<number, () => void>;
let nextFrame: number;
const runFrame = () => {
  const due = [...frames.values()];
  frames.clear();
  for (const callback of due) callback();
};

const write = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));
const lines = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `line ${from + i}\r\n`).join('');

// A real emulator, never opened, with a viewport whose update records the buffer it sees and
// runs on every scrolled line, as the emulator's own does.
function emulatorWithViewport() {
  const terminal = new Terminal({ cols: 20, rows: 5, scrollback: 1000, allowProposedApi: true });
  const element = new EventTarget();
  const seen: Array<{ args: unknown[]; length: number; ydisp: number }> = [];
  const moves: string[] = [];
  const viewport = {
    _sync(...args: unknown[]) {
      const buffer = terminal.buffer.active;
      seen.push({ args, length: buffer.length, ydisp: buffer.viewportY });
    },
    scrollLines(disp: number) {
      moves.push(`lines ${disp} after ${seen.length}`);
    },
    scrollToLine(line: number) {
      moves.push(`to ${line} after ${seen.length}`);
    },
  };
  // What opening would have added: the element and the viewport.
  Object.assign((terminal as unknown as { _core: object })._core, { element, _viewport: viewport });
  terminal.onScroll(() => viewport._sync());
  return { terminal, viewport, element, seen, moves };
}

describe('updating the scroll area once a frame', () => {
  beforeEach(() => {
    frames = new Map();
    nextFrame = 1;
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => {
      frames.set(nextFrame, callback);
      return nextFrame++;
    });
    vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  });
  afterEach(() => vi.unstubAllGlobals());

  it('updates once for many writes within one frame, from the buffer as the frame finds it', async () => {
    const { terminal, seen } = emulatorWithViewport();
    syncScrollAreaOncePerFrame(terminal);
    for (let chunk = 0; chunk < 20; chunk += 1) await write(terminal, lines(30, chunk * 30));
    expect(seen).toHaveLength(0);
    runFrame();
    const buffer = terminal.buffer.active;
    expect(seen).toEqual([{ args: [], length: buffer.length, ydisp: buffer.viewportY }]);
    expect(buffer.viewportY).toBe(600 - 4);
    runFrame();
    expect(seen).toHaveLength(1);
    await write(terminal, lines(3));
    runFrame();
    expect(seen).toHaveLength(2);
  });

  it('runs the pending update before a scroll or an update that names a position', async () => {
    const { terminal, viewport, element, seen, moves } = emulatorWithViewport();
    syncScrollAreaOncePerFrame(terminal);
    const cases: Array<{ what: string; act: () => void; want: string | undefined }> = [
      { what: 'scrolling by lines', act: () => viewport.scrollLines(-3), want: 'lines -3 after 1' },
      { what: 'scrolling to a line', act: () => viewport.scrollToLine(2), want: 'to 2 after 1' },
      { what: 'a wheel', act: () => element.dispatchEvent(new Event('wheel')), want: undefined },
      { what: 'a press on the scrollbar', act: () => element.dispatchEvent(new Event('mousedown')), want: undefined },
      { what: 'a touch', act: () => element.dispatchEvent(new Event('touchstart')), want: undefined },
    ];
    for (const { what, act, want } of cases) {
      seen.length = 0;
      moves.length = 0;
      await write(terminal, lines(10));
      act();
      expect(seen.map((s) => s.args), what).toEqual([[]]);
      expect(moves, what).toEqual(want ? [want] : []);
      runFrame();
      expect(seen, what).toHaveLength(1);
    }
    seen.length = 0;
    await write(terminal, lines(10));
    viewport._sync(7);
    expect(seen.map((s) => s.args)).toEqual([[], [7]]);
  });

  it('puts everything back when undone and leaves an emulator without the parts alone', async () => {
    const { terminal, viewport, element, seen } = emulatorWithViewport();
    const originals = { ...viewport };
    const undo = syncScrollAreaOncePerFrame(terminal);
    await write(terminal, lines(10));
    undo();
    runFrame();
    expect(seen).toHaveLength(0);
    expect(viewport).toEqual(originals);
    element.dispatchEvent(new Event('wheel'));
    await write(terminal, lines(2));
    expect(seen).toHaveLength(2);
    expect(() => syncScrollAreaOncePerFrame({})()).not.toThrow();
    vi.stubGlobal('requestAnimationFrame', undefined);
    const bare = emulatorWithViewport();
    syncScrollAreaOncePerFrame(bare.terminal);
    // Five rows: the first four line ends only move the cursor down.
    await write(bare.terminal, lines(7));
    expect(bare.seen).toHaveLength(7 - 4);
  });
});
