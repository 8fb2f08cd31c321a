// What the assistant gets of a terminal's screen: the newest lines of the buffer within a
// line and a character budget.

export const RECENT_OUTPUT_MAX_LINES = 120;
export const RECENT_OUTPUT_MAX_CHARS = 12_000;

/**
 * Takes the last 120 lines (trailing blanks trimmed) and keeps, from the newest backwards, as
 * many as fit in 12,000 characters counting one per line break, so that the latest output is
 * what the budget keeps. Null when nothing is left.
 */
export function recentOutputFromLines(lines: readonly string[]): string | null {
  const window = lines.slice(Math.max(0, lines.length - RECENT_OUTPUT_MAX_LINES)).map((line) => line.trimEnd());
  const kept: string[] = [];
  let total = 0;
  for (let i = window.length - 1; i >= 0; i -= 1) {
    const line = window[i] ?? '';
    if (total + line.length + 1 > RECENT_OUTPUT_MAX_CHARS) break;
    total += line.length + 1;
    kept.push(line);
  }
  const text = kept.reverse().join('\n').trimEnd();
  return text === '' ? null : text;
}
