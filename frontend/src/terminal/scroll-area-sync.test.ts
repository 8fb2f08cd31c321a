import { describe, expect, it } from 'vitest';
import { skipIdleScrollAreaSyncs } from './scroll-area-sync';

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
