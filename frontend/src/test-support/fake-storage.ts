import { vi } from 'vitest';

/** A page window whose local storage holds `entries`; `refuse` makes every access throw. */
export function installFakeStorage(entries: Record<string, string> = {}, refuse = false) {
  const store = new Map(Object.entries(entries));
  const guard = () => {
    if (refuse) throw new Error('storage refused');
  };
  const localStorage = {
    getItem: vi.fn((key: string) => (guard(), store.get(key) ?? null)),
    setItem: vi.fn((key: string, value: string) => (guard(), void store.set(key, value))),
    removeItem: vi.fn((key: string) => (guard(), void store.delete(key))),
  };
  const existing = (globalThis as { window?: object }).window ?? {};
  vi.stubGlobal('window', Object.assign(Object.create(existing), existing, { localStorage }));
  return { store, localStorage };
}
