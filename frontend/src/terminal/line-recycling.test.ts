import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { recycleLineRecords } from './line-recycling';

interface InnerLine {
  _combined: object;
  _extendedAttrs: object;
}

const write = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));
const plain = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}\r\n`).join('');
const innerLines = (terminal: Terminal): InnerLine[] => {
  const lines = (terminal as unknown as { _core: { _bufferService: { buffer: { lines: { length: number; get(i: number): InnerLine } } } } })
    ._core._bufferService.buffer.lines;
  return Array.from({ length: lines.length }, (_, i) => lines.get(i));
};
const texts = (terminal: Terminal) => {
  const buffer = terminal.buffer.active;
  return Array.from({ length: buffer.length }, (_, i) => buffer.getLine(i)!.translateToString(true));
};

// A real emulator, never opened: 3 rows and 5 lines of scrollback.
const emulator = () => {
  const terminal = new Terminal({ cols: 20, rows: 3, scrollback: 5, allowProposedApi: true });
  recycleLineRecords(terminal);
  return terminal;
};

describe('recycling the lines of a full scrollback', () => {
  it('makes no new records for a line reused with nothing in them', async () => {
    const terminal = emulator();
    await write(terminal, plain(20));
    const records = new Set(innerLines(terminal).flatMap((line) => [line._combined, line._extendedAttrs]));
    await write(terminal, plain(50));
    const made = innerLines(terminal).flatMap((line) => [line._combined, line._extendedAttrs]).filter((r) => !records.has(r));
    expect(made).toEqual([]);
  });

  it.each([
    ['a combining accent', 'e\u0301 one'],
    ['an underline colour', '\x1b[4:3m\x1b[58;5;1mcurly\x1b[0m'],
    ['a wide character', '\u{1F600} two'],
  ])('shows a reused line that held %s as the new text alone, and keeps it where the line is not reused', async (_what, text) => {
    const terminal = emulator();
    await write(terminal, plain(20));
    await write(terminal, `${text}\r\n`);
    const shown = texts(terminal).find((line) => line.startsWith(text.replace(/\x1b\[[0-9:;]*m/g, '')));
    expect(shown).toBeDefined();
    // Enough lines to reuse every line, the one with the text too.
    await write(terminal, plain(10));
    expect(texts(terminal)).toEqual(['line 3', 'line 4', 'line 5', 'line 6', 'line 7', 'line 8', 'line 9', '']);
    expect(innerLines(terminal).every((line) => Object.keys(line._combined).length === 0 && Object.keys(line._extendedAttrs).length === 0)).toBe(true);
  });

  it('leaves an emulator without the parts it needs as it is', () => {
    for (const terminal of [{}, { _core: {} }, { _core: { _bufferService: { buffer: { lines: { get: () => ({}) } } } } }]) {
      expect(() => recycleLineRecords(terminal)).not.toThrow();
    }
  });
});
