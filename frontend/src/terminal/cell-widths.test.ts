import type { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { someSettings } from '../test-support/records';
import { applyProgramCellWidths } from './cell-widths';
import { loadTerminalModules } from './terminal-modules';
import { terminalOptions } from './terminal-options';

const write = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));

/** The cell the bar lands in on the first row, as the screen draws it. */
function barCell(terminal: Terminal): number {
  const line = terminal.buffer.active.getLine(0)!;
  for (let x = 0; x < terminal.cols; x += 1) if (line.getCell(x)?.getChars() === '|') return x;
  return -1;
}

describe('cell widths of the terminal', () => {
  // The widths glibc's wcwidth gives, which the shell, readline, vim and tmux count the cursor by.
  it.each([
    ['an emoji takes two cells', 'ab\u{1F600}ef|', 6],
    ['a CJK character takes two cells', 'ab\u4E2Def|', 6],
    ['a combining mark takes none', 'abe\u0301f|', 4],
    ['plain text takes one cell each', 'abcdef|', 6],
  ])('%s', async (_case, text, cell) => {
    const modules = await loadTerminalModules();
    const terminal = new modules.Terminal({ ...terminalOptions(someSettings(), 'dark', true), cols: 20, rows: 3 });
    applyProgramCellWidths(terminal, modules);
    await write(terminal, text);
    expect(barCell(terminal)).toBe(cell);
    expect(terminal.buffer.active.cursorX).toBe(cell + 1);
    terminal.dispose();
  });
});
