// The page's one subscription to each kind of terminal output, feeding the output hub.
import { acknowledgeOutput, isDesktopShell, listenEvent } from '../lib/command-client';
import { LOCAL_DATA_EVENT } from '../lib/local-terminal-commands';
import type { SessionDataEvent } from '../lib/records';
import { SSH_DATA_EVENT } from '../lib/ssh-commands';
import { coalesceAcknowledgements } from './output-acks';
import { OutputHub } from './output-hub';
import type { TerminalKind } from './terminal-text';

export const terminalOutput = new OutputHub(coalesceAcknowledgements(acknowledgeOutput));

const listening = new Map<TerminalKind, Promise<void>>();

function listen(kind: TerminalKind): Promise<void> {
  const event = kind === 'ssh' ? SSH_DATA_EVENT : LOCAL_DATA_EVENT;
  return listenEvent<SessionDataEvent>(event, (payload) => {
    const data: unknown = payload?.data;
    if (typeof payload?.sessionId !== 'string' || !ArrayBuffer.isView(data)) return;
    terminalOutput.deliver(payload.sessionId, new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
  }).then(() => undefined);
}

/** Subscribes once per kind; the promise rejects with the subscription's failure. */
export function listenForTerminalOutput(kind: TerminalKind): Promise<void> {
  // Outside the shell there is nothing to hear, and nothing is kept that would hide a later bridge.
  if (!isDesktopShell()) return Promise.resolve();
  let promise = listening.get(kind);
  if (!promise) {
    const attempt = listen(kind);
    // A failed subscription is tried again by the next view that opens.
    attempt.catch(() => {
      if (listening.get(kind) === attempt) listening.delete(kind);
    });
    listening.set(kind, attempt);
    promise = attempt;
  }
  return promise;
}
