// A step's output as the fixed-height rows of a virtual list: one row per line, a line longer
// than the list is wide continued on the next rows, so every character stays in view.

export const TAB_STOP = 8;
/** The width assumed before the list has been measured. */
export const UNMEASURED_COLUMNS = 160;

/** What a terminal would show of one line: a carriage return writes over the start again. */
function shownLine(line: string): string {
  let text = line.endsWith('\r') ? line.slice(0, -1) : line;
  if (text.includes('\r')) {
    text = text.split('\r').reduce((shown, part) => part + shown.slice(part.length), '');
  }
  if (!text.includes('\t')) return text;
  let expanded = '';
  for (const char of text) expanded += char === '\t' ? ' '.repeat(TAB_STOP - (expanded.length % TAB_STOP)) : char;
  return expanded;
}

function wrapped(line: string, columns: number, rows: string[]): void {
  if (line.length <= columns) {
    rows.push(line);
    return;
  }
  // By code points, so a character outside the basic plane is never cut in half.
  const chars = Array.from(line);
  for (let start = 0; start < chars.length; start += columns) rows.push(chars.slice(start, start + columns).join(''));
}

export function outputRows(text: string, columns: number): string[] {
  if (text === '') return [];
  const width = Math.max(1, Math.floor(columns));
  const lines = text.split('\n');
  // Output that ends its last line has no empty row after it.
  if (lines[lines.length - 1] === '') lines.pop();
  const rows: string[] = [];
  for (const line of lines) wrapped(shownLine(line), width, rows);
  return rows;
}
