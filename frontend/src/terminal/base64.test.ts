import { describe, expect, it } from 'vitest';
import { base64ByteLength, decodeBase64Into } from './base64';

const encode = (data: Uint8Array) => btoa(String.fromCharCode(...data));

describe('base64ByteLength', () => {
  it.each([
    ['whole groups', 'aGk6', 3],
    ['one padding character', 'aGk=', 2],
    ['two padding characters', '/w==', 1],
    ['nothing', '', 0],
    ['a character outside the alphabet', 'aGk@', null],
    ['a length that is no multiple of four', 'aGk', null],
    ['padding inside the text', 'aG==aGk6', null],
    ['the URL alphabet', 'a-_6', null],
  ])('%s', (_case, text, expected) => {
    expect(base64ByteLength(text)).toBe(expected);
  });
});

describe('decodeBase64Into', () => {
  const data = Uint8Array.from({ length: 50 }, (_, i) => (i * 97 + 13) % 256);
  const whole = encode(data);
  const padded = encode(data.subarray(0, 49));

  it('decodes any run of bytes, from inside a group to inside another', () => {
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
    const target = new Uint8Array(1);
    decodeBase64Into('/w==', 0, 1, target, 0);
    expect([...target]).toEqual([255]);
  });
});
