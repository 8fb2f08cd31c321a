import { afterEach, describe, expect, it } from 'vitest';
import { base64ByteLength, decodeBase64Into } from './base64';

const encode = (data: Uint8Array) => btoa(String.fromCharCode(...data));

type Prototype = { setFromBase64?: (this: Uint8Array, text: string) => unknown };
const prototype = Uint8Array.prototype as Prototype;
const engineDecode = prototype.setFromBase64;
// The engine's decoder as the page's engine has it: the whole text into the array's start, white
// space skipped, a text that is no base64 refused; the calls it gets are kept.
const engineTexts: string[] = [];
function standInDecoder(this: Uint8Array, text: string) {
  const groups = text.replace(/[\t\n\f\r ]/g, '');
  if (groups.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(groups)) throw new SyntaxError('not base64');
  const bytes = Uint8Array.from(atob(groups), (c) => c.charCodeAt(0));
  if (bytes.length > this.length) throw new RangeError('no room');
  engineTexts.push(text);
  this.set(bytes);
  return { read: text.length, written: bytes.length };
}

afterEach(() => {
  prototype.setFromBase64 = engineDecode;
  if (!engineDecode) delete prototype.setFromBase64;
  engineTexts.length = 0;
});

describe.each([
  { decoder: 'a check in script', install: () => delete prototype.setFromBase64 },
  { decoder: "the engine's decoder", install: () => (prototype.setFromBase64 = standInDecoder) },
])('base64ByteLength with $decoder', ({ install }) => {
  it.each([
    ['whole groups', 'aGk6', 3],
    ['one padding character', 'aGk=', 2],
    ['two padding characters', '/w==', 1],
    ['nothing', '', 0],
    ['a character outside the alphabet', 'aGk@', null],
    ['a length that is no multiple of four', 'aGk', null],
    ['padding inside the text', 'aG==aGk6', null],
    ['the URL alphabet', 'a-_6', null],
    ['white space inside the text', 'aGk6    ', null],
  ])('%s', (_case, text, expected) => {
    install();
    expect(base64ByteLength(text)).toBe(expected);
  });
});

describe.each([
  { decoder: 'a decoder in script', install: () => delete prototype.setFromBase64 },
  { decoder: "the engine's decoder", install: () => (prototype.setFromBase64 = standInDecoder) },
])('decodeBase64Into with $decoder', ({ install }) => {
  const data = Uint8Array.from({ length: 50 }, (_, i) => (i * 97 + 13) % 256);
  const whole = encode(data);
  const padded = encode(data.subarray(0, 49));

  it('decodes any run of bytes, from inside a group to inside another', () => {
    install();
    for (const text of [whole, padded]) {
      const length = base64ByteLength(text)!;
      for (let from = 0; from <= 7; from += 1) {
        for (const count of [0, 1, 2, 3, 4, 5, length - from]) {
          const target = new Uint8Array(count + 2).fill(7);
          decodeBase64Into(text, from, count, target, 1);
          expect([...target]).toEqual([7, ...data.subarray(from, from + count), 7]);
        }
      }
    }
  });

  it('keeps a byte that is no UTF-8 as it is', () => {
    install();
    const target = new Uint8Array(1);
    decodeBase64Into('/w==', 0, 1, target, 0);
    expect([...target]).toEqual([255]);
  });
});

it("gives the engine's decoder only whole groups, never padding", () => {
  prototype.setFromBase64 = standInDecoder;
  const data = Uint8Array.from({ length: 49 }, (_, i) => i);
  const target = new Uint8Array(49);
  decodeBase64Into(encode(data), 1, 48, target, 0);
  expect([...target.subarray(0, 48)]).toEqual([...data.subarray(1)]);
  expect(engineTexts).toHaveLength(1);
  expect(engineTexts[0]).toMatch(/^[A-Za-z0-9+/]+$/);
  expect(engineTexts[0]!.length % 4).toBe(0);
});
