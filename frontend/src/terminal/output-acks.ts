// The emulator finishes several chunks of a flood within one task, and each acknowledgement is a
// message the core takes on its main thread. The acknowledgements of one task go as one per
// session once the task's own work is done, so the core hears of them as soon as before.

import type { OutputAcknowledge } from './output-hub';

/** Sends the acknowledgements made within one task as one per session, from a microtask. */
export function coalesceAcknowledgements(send: OutputAcknowledge, defer: (flush: () => void) => void = queueMicrotask): OutputAcknowledge {
  const owed = new Map<string, number>();
  const flush = () => {
    const due = [...owed];
    owed.clear();
    for (const [sessionId, bytes] of due) send(sessionId, bytes);
  };
  return (sessionId, bytes) => {
    if (owed.size === 0) defer(flush);
    owed.set(sessionId, (owed.get(sessionId) ?? 0) + bytes);
  };
}
