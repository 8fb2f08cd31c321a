import { invokeCommand } from './command-client';
import type { Snippet, SnippetInput } from './records';

export const snippetsList = () => invokeCommand<Snippet[]>('snippets_list');
export const snippetsCreate = (input: SnippetInput) => invokeCommand<Snippet>('snippets_create', { input });
export const snippetsUpdate = (id: string, input: SnippetInput) => invokeCommand<Snippet>('snippets_update', { id, input });
export const snippetsDelete = (id: string) => invokeCommand<null>('snippets_delete', { id });
