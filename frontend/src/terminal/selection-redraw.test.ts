import { describe, expect, it } from 'vitest';
import { skipIdleSelectionRedraws } from './selection-redraw';

type Point = [number, number] | undefined;

// A render service that records the selection redraws that reach it.
function fakeTerminal() {
  const drawn: Array<[Point, Point, boolean]> = [];
  const renderService = {
    handleSelectionChanged(start: Point, end: Point, columnSelectMode: boolean) {
      drawn.push([start, end, columnSelectMode]);
    },
  };
  return { terminal: { _core: { _renderService: renderService } }, renderService, drawn };
}

describe('skipping idle selection redraws', () => {
  it('skips a redraw only while nothing is selected and nothing was', () => {
    const { terminal, renderService, drawn } = fakeTerminal();
    skipIdleSelectionRedraws(terminal);
    const redraw = (start: Point, end: Point, column = false) => renderService.handleSelectionChanged(start, end, column);
    redraw(undefined, undefined);
    redraw(undefined, undefined);
    redraw(undefined, undefined);
    expect(drawn).toHaveLength(1);
    // A selection starts, grows and scrolls: every redraw runs.
    redraw([1, 2], undefined);
    redraw([1, 2], [5, 2]);
    redraw([1, 1], [5, 1], true);
    expect(drawn).toHaveLength(4);
    // Cleared: the redraw that removes it runs, the ones after it do not.
    redraw(undefined, undefined);
    redraw(undefined, undefined);
    expect(drawn.map(([start, end]) => [start, end])).toEqual([
      [undefined, undefined],
      [[1, 2], undefined],
      [[1, 2], [5, 2]],
      [[1, 1], [5, 1]],
      [undefined, undefined],
    ]);
  });

  const idleCases: Array<{ what: string; idle: [Point, Point]; after: [Point, Point] }> = [
    { what: 'a click, which selects from a cell to itself', idle: [[4, 7], [4, 7]], after: [[4, 9], [4, 9]] },
    { what: 'nothing, then a click', idle: [undefined, undefined], after: [[4, 9], [4, 9]] },
    { what: 'a click, then nothing', idle: [[4, 7], [4, 7]], after: [undefined, undefined] },
  ];
  it.each(idleCases)('skips the redraws of lines scrolling under $what', ({ idle, after }) => {
    const { terminal, renderService, drawn } = fakeTerminal();
    skipIdleSelectionRedraws(terminal);
    // A fresh pair each time, as the emulator gives.
    const redraw = ([start, end]: [Point, Point]) =>
      renderService.handleSelectionChanged(start && [start[0], start[1]], end && [end[0], end[1]], false);
    redraw(idle);
    for (let frame = 0; frame < 10; frame += 1) redraw(frame < 5 ? idle : after);
    expect(drawn).toHaveLength(1);
    // A drag from the clicked cell selects something: it is drawn, and so is the next click.
    redraw([[4, 9], [8, 9]]);
    redraw([[2, 3], [2, 3]]);
    redraw([[2, 3], [2, 3]]);
    expect(drawn.slice(1).map(([start, end]) => [start, end])).toEqual([
      [[4, 9], [8, 9]],
      [[2, 3], [2, 3]],
    ]);
  });

  it('runs the next empty redraw again when the last one failed', () => {
    const { terminal, renderService, drawn } = fakeTerminal();
    const record = renderService.handleSelectionChanged;
    let fail = true;
    renderService.handleSelectionChanged = (start, end, column) => {
      if (fail) throw new Error('no renderer yet');
      record(start, end, column);
    };
    skipIdleSelectionRedraws(terminal);
    expect(() => renderService.handleSelectionChanged(undefined, undefined, false)).toThrow();
    fail = false;
    renderService.handleSelectionChanged(undefined, undefined, false);
    renderService.handleSelectionChanged(undefined, undefined, false);
    expect(drawn).toHaveLength(1);
  });

  it('puts the original back when undone and leaves an emulator without the hook alone', () => {
    const { terminal, renderService, drawn } = fakeTerminal();
    const original = renderService.handleSelectionChanged;
    const undo = skipIdleSelectionRedraws(terminal);
    renderService.handleSelectionChanged(undefined, undefined, false);
    undo();
    expect(renderService.handleSelectionChanged).toBe(original);
    renderService.handleSelectionChanged(undefined, undefined, false);
    expect(drawn).toHaveLength(2);
    expect(() => skipIdleSelectionRedraws({})()).not.toThrow();
    expect(() => skipIdleSelectionRedraws({ _core: { _renderService: {} } })()).not.toThrow();
  });
});
