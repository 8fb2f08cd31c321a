/**
 * Connecting a pane again with its remembered request: by hand, or automatically after a drop
 * with the back-off of the reconnect policy, one timer per pane.
 */
import { messageOf } from '../../lib/command-error';
import { sshConnect, sshDisconnect } from '../../lib/ssh-commands';
import { nextReconnectAttempt } from '../../connection/reconnect-policy';
import { currentSettings } from '../../settings/settings-store';
import { findPane, findSessionPane, type Pane } from '../tab-model';
import { placeSession } from './connecting';
import { clearTimer, SSH_COMMAND_FAILED_MESSAGE, updatePane, type SessionActions, type StoreAccess } from './state';

export function cancelReconnect(access: StoreAccess, paneId: string, resetAttempts: boolean): void {
  const found = findPane(access.get().tabs, paneId);
  if (!found) return;
  clearTimer(found.pane);
  updatePane(access, paneId, resetAttempts ? { reconnectTimer: null, reconnectAttempts: 0 } : { reconnectTimer: null });
}

export function scheduleReconnect(access: StoreAccess, pane: Pane, attempt: { delayMs: number; attempts: number }): void {
  clearTimer(pane);
  const sessionId = pane.sessionId;
  if (!sessionId) return;
  const timer = setTimeout(() => {
    updatePane(access, pane.paneId, { reconnectTimer: null });
    void access.get().reconnectSession(sessionId, { automatic: true });
  }, attempt.delayMs);
  updatePane(access, pane.paneId, { status: 'reconnecting', reconnectAttempts: attempt.attempts, reconnectTimer: timer });
}

export function reconnectActions(access: StoreAccess): Pick<SessionActions, 'reconnectSession'> {
  const { set, get } = access;
  return {
    reconnectSession: async (sessionId, options = {}) => {
      const found = findSessionPane(get().tabs, sessionId);
      const request = found?.pane.request;
      if (!found || !request) return;
      const { pane } = found;
      cancelReconnect(access, pane.paneId, false);
      updatePane(access, pane.paneId, { status: 'connecting' });
      try {
        const info = await sshConnect({ ...request });
        const current = findSessionPane(get().tabs, sessionId);
        if (!current) {
          // The user closed the pane meanwhile: the new session is not wanted.
          void sshDisconnect(info.id).catch(() => undefined);
          return;
        }
        placeSession(access, pane.paneId, info, { ...request }, 'reconnect');
      } catch (error) {
        const message = messageOf(error, SSH_COMMAND_FAILED_MESSAGE);
        set((state) => ({ lastError: message, errorByTab: { ...state.errorByTab, [found.tab.id]: message } }));
        const current = findPane(get().tabs, pane.paneId);
        if (!current || current.pane.sessionId !== sessionId) return;
        updatePane(access, pane.paneId, { status: 'failed' });
        // An automatic attempt that fails schedules the next one until the attempts run out.
        const next = options.automatic ? nextReconnectAttempt(current.pane, currentSettings().reconnectEnabled) : null;
        if (next) scheduleReconnect(access, { ...current.pane, status: 'failed' }, next);
      }
    },
  };
}
