// Terminal output arrives as padded standard base64. It is decoded straight into the chunk the
// emulator is given, a few bytes at a time from anywhere in the text, so a flood's output is never
// held twice (the text and a decoded copy) and no fresh memory is taken per event. Whole groups are
// decoded by the engine's own decoder where it has one, many times faster than a loop in script.

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const SIXTETS = new Uint8Array(128);
const IN_ALPHABET = new Uint8Array(128);
for (let i = 0; i < ALPHABET.length; i += 1) {
  SIXTETS[ALPHABET.charCodeAt(i)] = i;
  IN_ALPHABET[ALPHABET.charCodeAt(i)] = 1;
}

interface EngineDecoder {
  setFromBase64?: (this: Uint8Array, text: string, options?: { lastChunkHandling?: 'strict' }) => { read: number; written: number };
}

// Looked up at each use: the engine's decoder may come or go (the tests take it away).
const engineDecoder = () => (Uint8Array.prototype as EngineDecoder).setFromBase64;

function allInAlphabet(text: string, end: number): boolean {
  for (let i = 0; i < end; i += 1) {
    const code = text.charCodeAt(i);
    if (code >= 128 || IN_ALPHABET[code] === 0) return false;
  }
  return true;
}

// Where the engine decodes, a trial decode into memory kept for it checks a flood's text some
// twenty times faster than any scan in script; the decoder skips white space, which no output
// text holds, so it must also have written every byte.
let trial = new Uint8Array(0);
function wellFormed(text: string, length: number, padding: number): boolean {
  const engineDecode = engineDecoder();
  if (!engineDecode) return allInAlphabet(text, text.length - padding);
  if (trial.length < length) trial = new Uint8Array(length);
  try {
    const { read, written } = engineDecode.call(trial.subarray(0, length), text, { lastChunkHandling: 'strict' });
    return read === text.length && written === length;
  } catch {
    return false;
  }
}

/** How many bytes a base64 text holds; null when it is no padded standard base64. */
export function base64ByteLength(text: string): number | null {
  if (text.length % 4 !== 0) return null;
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const length = (text.length / 4) * 3 - padding;
  return wellFormed(text, length, padding) ? length : null;
}

// The three bytes of the group of four characters at `at`, as one number; padding reads as zero.
function group(text: string, at: number): number {
  return (
    (SIXTETS[text.charCodeAt(at)]! << 18) |
    (SIXTETS[text.charCodeAt(at + 1)]! << 12) |
    (SIXTETS[text.charCodeAt(at + 2)]! << 6) |
    SIXTETS[text.charCodeAt(at + 3)]!
  );
}

// Decodes the whole groups of `text` from `char` into `target` at `at`, `count` bytes in all.
function decodeGroups(text: string, char: number, count: number, target: Uint8Array, at: number): void {
  const engineDecode = engineDecoder();
  if (engineDecode) {
    engineDecode.call(target.subarray(at, at + count), text.substring(char, char + (count / 3) * 4));
    return;
  }
  for (let end = at + count; at < end; at += 3, char += 4) {
    const bits = group(text, char);
    target[at] = bits >> 16;
    target[at + 1] = (bits >> 8) & 255;
    target[at + 2] = bits & 255;
  }
}

/**
 * Writes `count` bytes of a base64 text, from its byte `from` on, into `target` at `at`. The text
 * must have passed `base64ByteLength`, and the bytes must lie within it.
 */
export function decodeBase64Into(text: string, from: number, count: number, target: Uint8Array, at: number): void {
  let byte = from;
  const end = from + count;
  // A group cut by either end is decoded whole and only its wanted bytes are kept.
  const partial = (limit: number) => {
    const bits = group(text, Math.floor(byte / 3) * 4);
    for (; byte < limit; byte += 1) target[at++] = (bits >> (16 - 8 * (byte % 3))) & 255;
  };
  if (byte % 3 !== 0) partial(Math.min(end, byte - (byte % 3) + 3));
  const wholeEnd = end - (end % 3);
  if (byte < wholeEnd) {
    decodeGroups(text, (byte / 3) * 4, wholeEnd - byte, target, at);
    at += wholeEnd - byte;
    byte = wholeEnd;
  }
  if (byte < end) partial(end);
}
