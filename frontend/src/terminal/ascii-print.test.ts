import { Terminal } from '@xterm/xterm';
import { Unicode11Addon } from '@xterm/addon-unicode11';
import { describe, expect, it } from 'vitest';
import { printAsciiRuns } from './ascii-print';

const write = (terminal: Terminal, data: string) => new Promise<void>((resolve) => terminal.write(data, resolve));

interface InnerLine {
  length: number;
  isWrapped: boolean;
  _data: Uint32Array;
  _combined: Record<number, string>;
  _extendedAttrs: Record<number, unknown>;
}

// Every cell of every line as the emulator holds it (content, colours, extended attributes,
// combined text), the wrap flags, the lines each link is on and the cursor.
function state(terminal: Terminal) {
  const core = (terminal as unknown as {
    _core: {
      _bufferService: { buffer: { x: number; y: number; ybase: number; lines: { length: number; get(i: number): InnerLine } } };
      _oscLinkService: { _dataByLinkId: Map<number, { lines: Array<{ line: number }> }> };
    };
  })._core;
  const buffer = core._bufferService.buffer;
  const lines = Array.from({ length: buffer.lines.length }, (_, i) => {
    const line = buffer.lines.get(i);
    return { wrapped: line.isWrapped, data: Array.from(line._data), combined: { ...line._combined },
      extended: Object.keys(line._extendedAttrs) };
  });
  const links = [...core._oscLinkService._dataByLinkId.values()].map((link) => link.lines.map((marker) => marker.line));
  return { lines, links, x: buffer.x, y: buffer.y, ybase: buffer.ybase };
}

const emulator = (unicode11: boolean, hooked: boolean) => {
  const terminal = new Terminal({ cols: 10, rows: 4, scrollback: 6, allowProposedApi: true });
  if (unicode11) {
    terminal.loadAddon(new Unicode11Addon());
    terminal.unicode.activeVersion = '11';
  }
  if (hooked) printAsciiRuns(terminal);
  return terminal;
};

const CASES: Array<[string, string[]]> = [
  ['text that wraps and scrolls past the scrollback', ['0123456789abcdefghij'.repeat(9), 'tail']],
  ['lines ending in CR LF and in a bare LF', ['short\r\nexactly 10\r\nlonger than ten\n', 'x']],
  ['a run ending on the last column, then more', ['0123456789', 'next']],
  ['colours, an underline colour and a link', ['\x1b[31;44mred\x1b[4:3m\x1b[58;5;2mcurl\x1b[0m ', '\x1b]8;;http://x/\x07link text that wraps\x1b]8;;\x07 after']],
  ['wide characters met by ASCII', ['ab\u4e00\u4e00cd', '\r\x1b[2C', 'xy', '\x1b[1G\u{1F600}\r\x1b[1Cz', '\r\x1b[2C\u4e00\r\x1b[2Cq']],
  ['combining marks after ASCII', ['e\u0301a\u0308 plain\u0301', 'é']],
  ['a charset, insert mode and no wrapping', ['\x1b(0lqqk\x1b(B ok', '\r\x1b[4hins\x1b[4l', '\x1b[?7lno wrap past the end\x1b[?7h']],
  ['text split across writes', ['01234', '56789', '0', '1\u00e92']],
];

describe('printing runs of ASCII', () => {
  it.each(CASES.flatMap(([what, writes]) => [[what, writes, false], [what, writes, true]] as const))(
    'leaves the buffer as the emulator does: %s (Unicode 11: %s)', async (_what, writes, unicode11) => {
      const plain = emulator(unicode11, false);
      const hooked = emulator(unicode11, true);
      for (const data of writes) {
        await write(plain, data);
        await write(hooked, data);
        expect(state(hooked)).toEqual(state(plain));
      }
    });

  it('leaves each character to the emulator for a screen reader', async () => {
    const terminal = new Terminal({ cols: 10, rows: 4, screenReaderMode: true, allowProposedApi: true });
    printAsciiRuns(terminal);
    const spoken: string[] = [];
    (terminal as unknown as { _core: { _inputHandler: { onA11yChar(listener: (char: string) => void): void } } })
      ._core._inputHandler.onA11yChar((char) => spoken.push(char));
    await write(terminal, 'read me');
    expect(spoken.join('')).toBe('read me');
  });

  it('puts the original back and leaves an emulator without the parts it needs as it is', async () => {
    const terminal = emulator(false, false);
    const handler = (terminal as unknown as { _core: { _inputHandler: { print: unknown } } })._core._inputHandler;
    const original = handler.print;
    const undo = printAsciiRuns(terminal);
    expect(handler.print).not.toBe(original);
    undo();
    expect(handler.print).toBe(original);
    for (const bare of [{}, { _core: {} }, { _core: { _inputHandler: { print: () => {} } } }]) {
      expect(() => printAsciiRuns(bare)).not.toThrow();
    }
  });
});
