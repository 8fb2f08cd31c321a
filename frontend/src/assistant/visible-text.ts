// Model text may carry control characters that would move the cursor, hide part of a
// command or turn it around (bidirectional overrides). Shown text makes each one visible.

const CONTROL_PICTURES_START = 0x2400;
const DELETE_PICTURE = '\u2421';

// C0 and C1 controls, DEL, and the bidirectional embedding, override and isolate marks.
const INVISIBLE = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

function pictureOf(char: string): string {
  const code = char.codePointAt(0) ?? 0;
  if (code < 0x20) return String.fromCodePoint(CONTROL_PICTURES_START + code);
  if (code === 0x7f) return DELETE_PICTURE;
  return `⟨U+${code.toString(16).toUpperCase().padStart(4, '0')}⟩`;
}

export interface VisibleTextOptions {
  /** Characters left as they are (line feeds in a message, tabs in a command). */
  keep?: string;
}

export function visibleControls(text: string, { keep = '' }: VisibleTextOptions = {}): string {
  return text.replace(INVISIBLE, (char) => (keep.includes(char) ? char : pictureOf(char)));
}

/** A message: line breaks stay (CR LF reads as LF), every other control is shown. */
export function visibleMessageText(text: string): string {
  return visibleControls(text.replace(/\r\n/g, '\n'), { keep: '\n\t' });
}

/** A command on a card: lines and tabs stay; a carriage return, which would run the line early, shows. */
export function visibleCommandText(text: string): string {
  return visibleControls(text, { keep: '\n\t' });
}
