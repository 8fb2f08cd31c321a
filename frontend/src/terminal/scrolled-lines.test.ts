import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { coalesceScrolledLines } from './scrolled-lines';

const write = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));
const lines = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `line ${from + i}\r\n`).join('');

function screen(terminal: Terminal): string[] {
  const buffer = terminal.buffer.active;
  return Array.from({ length: buffer.length }, (_, y) => buffer.getLine(y)!.translateToString(true));
}

// The emulator itself, never opened: its parser, buffer and scroll event are those a view has.
function emulator() {
  const terminal = new Terminal({ cols: 20, rows: 5, scrollback: 30, allowProposedApi: true });
  const positions: number[] = [];
  terminal.onScroll((position) => positions.push(position));
  return { terminal, positions };
}

describe('gathering the scrolled lines of a parse call', () => {
  it('announces each write once, at the position of its last line, with the same screen', async () => {
    const plain = emulator();
    const gathered = emulator();
    coalesceScrolledLines(gathered.terminal);
    for (const { terminal } of [plain, gathered]) {
      await write(terminal, lines(12));
      await write(terminal, 'no new line');
      await write(terminal, lines(40, 12));
    }
    // Five rows: the first four line ends only move the cursor down.
    expect(plain.positions).toHaveLength(52 - 4);
    expect(gathered.positions).toEqual([plain.positions[12 - 4 - 1], plain.positions.at(-1)]);
    expect(screen(gathered.terminal)).toEqual(screen(plain.terminal));
    expect(gathered.terminal.buffer.active.viewportY).toBe(plain.terminal.buffer.active.viewportY);
  });

  it('announces a scroll outside parsing at once and undoes cleanly', async () => {
    const { terminal, positions } = emulator();
    const undo = coalesceScrolledLines(terminal);
    await write(terminal, lines(20));
    positions.length = 0;
    terminal.scrollLines(-3);
    expect(positions).toHaveLength(1);
    undo();
    terminal.scrollToBottom();
    positions.length = 0;
    await write(terminal, lines(4));
    expect(positions).toHaveLength(4);
  });

  it('leaves an emulator without the parts alone', () => {
    expect(() => coalesceScrolledLines({})()).not.toThrow();
    const parse = () => 'parsed';
    const partial = { _core: { _inputHandler: { parse } } };
    coalesceScrolledLines(partial)();
    expect(partial._core._inputHandler.parse).toBe(parse);
  });
});
