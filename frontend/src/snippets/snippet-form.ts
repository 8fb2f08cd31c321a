// The snippet manager's form: the core's checks with the same messages, and the tag rule.
import type { Snippet, SnippetInput } from '../lib/records';

export interface SnippetFormValues {
  name: string;
  command: string;
  description: string;
  tags: string[];
}

export type SnippetField = 'name' | 'command' | 'description' | 'tags';
export type SnippetFormErrors = Partial<Record<SnippetField, string>>;

export const MAX_SNIPPET_TAGS = 8;
/** Counted in characters, as the core counts a description. */
export const MAX_SNIPPET_DESCRIPTION = 500;
export const EMPTY_SNIPPET_FORM: SnippetFormValues = Object.freeze({ name: '', command: '', description: '', tags: [] }) as SnippetFormValues;

// The core counts the bytes of the UTF-8 text; so does the form, so both refuse the same input.
const bytes = (text: string) => new TextEncoder().encode(text).length;
const chars = (text: string) => [...text].length;

export function snippetFieldError(field: SnippetField, values: SnippetFormValues): string | undefined {
  switch (field) {
    case 'name': {
      const name = values.name.trim();
      if (name === '') return 'Snippet name is required.';
      return bytes(name) > 80 ? 'Keep snippet names under 80 characters.' : undefined;
    }
    case 'command':
      if (values.command.trim() === '') return 'Snippet command is required.';
      return bytes(values.command) > 10_000 ? 'Keep snippet commands under 10,000 characters.' : undefined;
    case 'description':
      return chars(values.description.trim()) > MAX_SNIPPET_DESCRIPTION ? 'Keep snippet descriptions under 500 characters.' : undefined;
    case 'tags':
      if (values.tags.length > MAX_SNIPPET_TAGS) return 'Use at most eight tags per snippet.';
      return values.tags.some((tag) => chars(tag) > 24) ? 'Keep tags under 24 characters.' : undefined;
  }
}

export function snippetFormErrors(values: SnippetFormValues): SnippetFormErrors {
  const errors: SnippetFormErrors = {};
  for (const field of ['name', 'command', 'description', 'tags'] as const) {
    const message = snippetFieldError(field, values);
    if (message) errors[field] = message;
  }
  return errors;
}

/** The tags after adding one: a blank, a tag already there in any case, or a ninth tag adds nothing. */
export function addSnippetTag(tags: readonly string[], text: string): string[] {
  const tag = text.trim();
  if (tag === '' || tags.length >= MAX_SNIPPET_TAGS) return [...tags];
  if (tags.some((existing) => existing.toLowerCase() === tag.toLowerCase())) return [...tags];
  return [...tags, tag];
}

export function snippetInputOf(values: SnippetFormValues): SnippetInput {
  const description = values.description.trim();
  return {
    name: values.name.trim(),
    command: values.command,
    description: description === '' ? null : description,
    tags: values.tags.map((tag) => tag.trim()),
  };
}

export const formOfSnippet = (snippet: Snippet): SnippetFormValues => ({
  name: snippet.name,
  command: snippet.command,
  description: snippet.description ?? '',
  tags: [...snippet.tags],
});
