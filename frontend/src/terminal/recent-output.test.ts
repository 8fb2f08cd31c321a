import { describe, expect, it } from 'vitest';
import { recentOutputFromLines } from './recent-output';

const numbered = (count: number, width: number) =>
  Array.from({ length: count }, (_, i) => `${String(i + 1).padStart(3, '0')}`.padEnd(width, 'x'));

describe('recentOutputFromLines', () => {
  it('keeps the newest lines when long lines hit the character budget', () => {
    // 500 lines of 200 characters: of the last 120, 59 fit (59 × 201 = 11,859 ≤ 12,000).
    const text = recentOutputFromLines(numbered(500, 200));
    const lines = text?.split('\n') ?? [];
    expect(lines).toHaveLength(59);
    expect(lines[0]?.slice(0, 3)).toBe('442');
    expect(lines.at(-1)?.slice(0, 3)).toBe('500');
  });

  it('reads at most the last 120 lines however short they are', () => {
    const lines = recentOutputFromLines(numbered(300, 3))?.split('\n') ?? [];
    expect(lines).toHaveLength(120);
    expect(lines[0]).toBe('181');
  });

  it('trims trailing blanks of each line and of the whole', () => {
    expect(recentOutputFromLines(['$ ls   ', 'a  b   ', '', '   '])).toBe('$ ls\na  b');
  });

  it.each([
    ['an empty buffer', []],
    ['a buffer of blank rows', ['', '    ', '']],
  ])('gives nothing for %s', (_case, lines) => {
    expect(recentOutputFromLines(lines)).toBeNull();
  });
});
