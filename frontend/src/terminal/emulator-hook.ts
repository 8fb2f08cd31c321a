// The view's hooks into the emulator's internals replace one member each and put it back when
// the view goes, unless something replaced it again meanwhile.

/** Puts `replacement` in place of `owner[key]`; the returned function puts the original back. */
export function replaceMember<T extends object, K extends keyof T>(owner: T, key: K, replacement: T[K]): () => void {
  const original = owner[key];
  owner[key] = replacement;
  return () => {
    if (owner[key] === replacement) owner[key] = original;
  };
}
