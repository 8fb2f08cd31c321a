import { create } from 'zustand';
import { messageOf } from '../lib/command-error';
import type { Snippet, SnippetInput } from '../lib/records';
import { snippetsCreate, snippetsDelete, snippetsList, snippetsUpdate } from '../lib/snippet-commands';
import { readSnippetPins, writeSnippetPins } from '../lib/view-storage';

export const SNIPPET_FAILED_MESSAGE = 'A snippet command failed.';
export const SNIPPET_SAVE_FAILED = 'Could not save the snippet.';

type LoadStatus = 'idle' | 'loading' | 'ready' | 'error';

interface SnippetState {
  snippets: Snippet[];
  status: LoadStatus;
  error: string | null;
  /** Pinned snippet ids, kept in local storage and saved with named workspaces. */
  pinnedIds: string[];
  refresh: () => Promise<void>;
  createSnippet: (input: SnippetInput) => Promise<Snippet>;
  updateSnippet: (id: string, input: SnippetInput) => Promise<Snippet>;
  deleteSnippet: (id: string) => Promise<void>;
  togglePin: (id: string) => void;
  setPins: (ids: string[]) => void;
}

export const useSnippetStore = create<SnippetState>()((set, get) => ({
  snippets: [],
  status: 'idle',
  error: null,
  pinnedIds: readSnippetPins(),
  refresh: async () => {
    set({ status: 'loading' });
    try {
      set({ snippets: await snippetsList(), status: 'ready', error: null });
    } catch (error) {
      set({ status: 'error', error: messageOf(error, SNIPPET_FAILED_MESSAGE) });
    }
  },
  createSnippet: async (input) => {
    const snippet = await snippetsCreate(input);
    set((state) => ({ snippets: [...state.snippets, snippet] }));
    return snippet;
  },
  updateSnippet: async (id, input) => {
    const snippet = await snippetsUpdate(id, input);
    set((state) => ({ snippets: state.snippets.map((s) => (s.id === id ? snippet : s)) }));
    return snippet;
  },
  deleteSnippet: async (id) => {
    await snippetsDelete(id);
    set((state) => ({ snippets: state.snippets.filter((s) => s.id !== id) }));
  },
  togglePin: (id) => {
    const pins = get().pinnedIds;
    get().setPins(pins.includes(id) ? pins.filter((pin) => pin !== id) : [...pins, id]);
  },
  setPins: (ids) => {
    writeSnippetPins(ids);
    set({ pinnedIds: ids });
  },
}));
