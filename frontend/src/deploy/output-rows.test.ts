import { describe, expect, it } from 'vitest';
import { outputRows } from './output-rows';

describe('output rows', () => {
  it.each([
    ['no output', '', 10, []],
    ['one line without its end', 'done', 10, ['done']],
    ['ended lines leave no empty row behind', 'a\nb\n', 10, ['a', 'b']],
    ['blank lines between stay', 'a\n\nb', 10, ['a', '', 'b']],
    ['a line exactly as wide as the list', '0123456789', 10, ['0123456789']],
    ['a long line goes on over the next rows', '0123456789abcdefghijkl', 10, ['0123456789', 'abcdefghij', 'kl']],
    ['Windows line ends', 'a\r\nb\r\n', 10, ['a', 'b']],
    ['a progress line shows what it was last overwritten with', 'load 10%\rload 100%\n', 20, ['load 100%']],
    ['a shorter overwrite keeps the rest of the line', 'abcdef\rXY', 20, ['XYcdef']],
    ['tabs move to the next stop of eight', 'a\tb\tc', 40, ['a       b       c']],
    ['wide characters are not cut in half', '😀😀😀', 2, ['😀😀', '😀']],
  ] as const)('%s', (_why, text, columns, rows) => {
    expect(outputRows(text, columns)).toEqual(rows);
  });

  it('keeps every line of a long output, in order', () => {
    const text = Array.from({ length: 20_000 }, (_, i) => `line ${i + 1}`).join('\n');
    const rows = outputRows(text, 120);
    expect(rows).toHaveLength(20_000);
    expect([rows[0], rows[19_999]]).toEqual(['line 1', 'line 20000']);
  });
});
