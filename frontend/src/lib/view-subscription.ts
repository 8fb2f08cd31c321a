import { listenEvent } from './command-client';
import type { AppCommandError } from './command-error';

/**
 * Subscribes for a view and hands back a synchronous release for its clean-up. A view that goes
 * away before the shell confirms the listener releases it as soon as the confirmation arrives.
 */
export function listenWhileMounted<T = unknown>(
  name: string,
  handler: (payload: T) => void,
  onFailure?: (error: AppCommandError) => void,
): () => void {
  let released = false;
  let unsubscribe: (() => void) | undefined;

  listenEvent<T>(name, (payload) => {
    if (!released) handler(payload);
  }).then(
    (stop) => {
      if (released) stop();
      else unsubscribe = stop;
    },
    (error: AppCommandError) => {
      if (!released) onFailure?.(error);
    },
  );

  return () => {
    released = true;
    unsubscribe?.();
    unsubscribe = undefined;
  };
}
