import { describe, expect, it } from 'vitest';
import { visibleCommandText, visibleMessageText } from './visible-text';

describe('control characters in model text', () => {
  it.each([
    ['plain text is unchanged', 'ls -la /tmp', 'ls -la /tmp'],
    ['an escape sequence shows its escape', 'echo \u001b[2Jhi', 'echo \u241b[2Jhi'],
    ['a carriage return that would run the line early', 'ls\rrm -rf ~', 'ls\u240drm -rf ~'],
    ['a bell and DEL', 'a\u0007b\u007f', 'a\u2407b\u2421'],
    ['a C1 control', 'a\u009bb', 'a⟨U+009B⟩b'],
    ['a right-to-left override that reverses what is read', 'echo \u202eabc', 'echo ⟨U+202E⟩abc'],
    ['an isolate', 'x\u2067y\u2069', 'x⟨U+2067⟩y⟨U+2069⟩'],
    ['tabs and line feeds stay', 'a\tb\nc', 'a\tb\nc'],
  ])('%s', (_why, text, expected) => {
    expect(visibleCommandText(text)).toBe(expected);
  });

  it('reads CR LF in a message as a line break and shows a lone CR', () => {
    expect(visibleMessageText('one\r\ntwo\rthree\u0000')).toBe('one\ntwo\u240dthree\u2400');
  });
});
