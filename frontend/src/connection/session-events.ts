// The page's own listeners for the SSH and local session events: host-key questions, status
// changes with the automatic reconnect, errors of the connect in progress, removed sessions.
import { LOCAL_REMOVED_EVENT } from '../lib/local-terminal-commands';
import type { HostKeyChallenge, SessionIdEvent, SessionMessageEvent, SessionStatusEvent } from '../lib/records';
import { SSH_ERROR_EVENT, SSH_HOST_KEY_EVENT, SSH_REMOVED_EVENT, SSH_STATUS_EVENT } from '../lib/ssh-commands';
import { listenWhileMounted } from '../lib/view-subscription';
import { useSessionStore } from '../sessions/session-store';
import { listenForTerminalOutput } from '../terminal/terminal-output';
import { useConnectionStore } from './connection-store';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function readChallenge(payload: Record<string, unknown>): HostKeyChallenge {
  return {
    sessionId: text(payload.sessionId),
    address: text(payload.address),
    algorithm: text(payload.algorithm),
    keyType: text(payload.keyType),
    fingerprint: text(payload.fingerprint),
    conflict: payload.conflict === true,
  };
}

export function installSessionEventListeners(): () => void {
  // Output is taken from the start, so a session's first prompt waits for its view.
  void listenForTerminalOutput('ssh').catch(() => undefined);
  void listenForTerminalOutput('local').catch(() => undefined);
  const stops = [
    listenWhileMounted<Record<string, unknown>>(SSH_HOST_KEY_EVENT, (payload) =>
      useConnectionStore.getState().onHostKey(readChallenge(payload)),
    ),
    listenWhileMounted<SessionStatusEvent>(SSH_STATUS_EVENT, ({ sessionId, status, reason }) => {
      useSessionStore.getState().applySessionStatus(sessionId, status, reason);
      useConnectionStore.getState().onStatus(sessionId, status);
    }),
    listenWhileMounted<SessionMessageEvent>(SSH_ERROR_EVENT, ({ sessionId, message }) =>
      useConnectionStore.getState().onError(sessionId, message),
    ),
    listenWhileMounted<SessionIdEvent>(SSH_REMOVED_EVENT, ({ sessionId }) => useSessionStore.getState().removeSession(sessionId)),
    listenWhileMounted<SessionIdEvent>(LOCAL_REMOVED_EVENT, ({ sessionId }) => useSessionStore.getState().removeSession(sessionId)),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
