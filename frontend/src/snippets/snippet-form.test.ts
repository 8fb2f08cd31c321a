import { describe, expect, it } from 'vitest';
import { addSnippetTag, EMPTY_SNIPPET_FORM, snippetFormErrors, snippetInputOf, type SnippetFormValues } from './snippet-form';

const form = (fields: Partial<SnippetFormValues>): SnippetFormValues => ({ ...EMPTY_SNIPPET_FORM, name: 'n', command: 'c', ...fields });

describe('snippet form checks', () => {
  it.each<[string, Partial<SnippetFormValues>, Record<string, string>]>([
    ['a valid form', {}, {}],
    ['a blank name', { name: '   ' }, { name: 'Snippet name is required.' }],
    ['a name of 80 bytes', { name: 'x'.repeat(80) }, {}],
    ['a name of 81 bytes', { name: 'x'.repeat(81) }, { name: 'Keep snippet names under 80 characters.' }],
    ['a name of 41 two-byte letters', { name: 'é'.repeat(41) }, { name: 'Keep snippet names under 80 characters.' }],
    ['a command of blanks', { command: '  \n' }, { command: 'Snippet command is required.' }],
    ['a command over 10,000 bytes', { command: 'x'.repeat(10_001) }, { command: 'Keep snippet commands under 10,000 characters.' }],
    ['a long description', { description: 'x'.repeat(501) }, { description: 'Keep snippet descriptions under 500 characters.' }],
  ])('%s', (_why, fields, expected) => {
    expect(snippetFormErrors(form(fields))).toEqual(expected);
  });

  it('sends the command as typed, the name trimmed and a blank description as null', () => {
    expect(snippetInputOf(form({ name: ' Logs ', command: ' tail -f $1\n', description: '  ', tags: ['ops'] }))).toEqual({
      name: 'Logs',
      command: ' tail -f $1\n',
      description: null,
      tags: ['ops'],
    });
  });
});

describe('adding a tag', () => {
  const eight = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
  it.each<[string, string[], string, string[]]>([
    ['a new tag', ['ops'], ' web ', ['ops', 'web']],
    ['the same tag in another case', ['prod'], 'Prod', ['prod']],
    ['a blank', ['ops'], '  ', ['ops']],
    ['a ninth tag', eight, 'i', eight],
  ])('%s', (_why, tags, text, expected) => {
    expect(addSnippetTag(tags, text)).toEqual(expected);
  });
});
