import { create } from 'zustand';
import { isDesktopShell } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import { hostsTouch } from '../lib/inventory-commands';
import type { HostKeyChallenge, Host } from '../lib/records';
import { sshAcceptHostKey, sshRejectHostKey } from '../lib/ssh-commands';
import { notify } from '../frame/notification-store';
import { useHostStore } from '../hosts/host-store';
import { findPane, findSessionPane } from '../sessions/tab-model';
import { SSH_COMMAND_FAILED_MESSAGE, useSessionStore } from '../sessions/session-store';
import { currentSettings } from '../settings/settings-store';
import { useViewStateStore } from '../stores/view-state-store';
import { buildConnectRequest } from './connect-request';
import { forgetPassword, recallPassword, rememberPassword } from './password-memory';
import type { ConnectProgress, ProgressStatus } from './progress-steps';

export const SSH_NEEDS_BRIDGE_MESSAGE = 'SSH requires the desktop bridge.';
export const CONNECTION_FAILED_MESSAGE = 'Connection failed.';

const PROGRESS_STATUSES: readonly string[] = ['connecting', 'authenticating', 'opening_pty', 'connected', 'failed'];

export interface HeldChallenge extends HostKeyChallenge {
  shownAt: number;
}

interface ConnectionState {
  passwordPrompt: { host: Host; targetPaneId: string | null } | null;
  busy: boolean;
  errorLine: string | null;
  progress: ConnectProgress | null;
  challenge: HeldChallenge | null;
  /** A disconnect waiting for the user's confirmation. */
  pendingDisconnect: string | null;
  tracking: boolean;
  trackedSessionId: string | null;

  connectHost: (host: Host, options?: { password?: string; targetPaneId?: string | null }) => Promise<void>;
  submitPassword: (password: string) => Promise<void>;
  cancelPassword: () => void;
  closeProgress: () => void;
  answerChallenge: (trust: boolean) => Promise<void>;
  requestDisconnect: (sessionId: string) => void;
  cancelDisconnect: () => void;
  disconnect: (sessionId: string) => Promise<void>;
  onHostKey: (challenge: HostKeyChallenge) => void;
  onStatus: (sessionId: string, status: string) => void;
  onError: (sessionId: string, message: string) => void;
}

const INITIAL = {
  passwordPrompt: null,
  busy: false,
  errorLine: null,
  progress: null,
  challenge: null,
  pendingDisconnect: null,
  tracking: false,
  trackedSessionId: null,
};

export const useConnectionStore = create<ConnectionState>()((set, get) => {
  /**
   * Whether an event belongs to the connect the dialog follows: the first session named by an
   * event while it runs, among sessions the page does not already hold.
   */
  const isTracked = (sessionId: string): boolean => {
    const { tracking, trackedSessionId } = get();
    if (!tracking) return false;
    if (trackedSessionId === null) {
      const sessions = useSessionStore.getState();
      if (sessions.sessions[sessionId] || findSessionPane(sessions.tabs, sessionId)) return false;
      set({ trackedSessionId: sessionId });
      return true;
    }
    return trackedSessionId === sessionId;
  };

  const failProgress = (host: Host, message: string) => {
    const progress = get().progress;
    set({
      progress: progress
        ? { ...progress, status: 'failed', error: progress.error ?? message }
        : {
            hostLabel: host.label,
            address: host.address,
            port: host.port,
            username: host.username,
            status: 'failed',
            error: message,
          },
    });
  };

  return {
    ...INITIAL,

    connectHost: async (host, options = {}) => {
      useViewStateStore.getState().setActiveHost(host.id);
      if (!isDesktopShell()) {
        set({ errorLine: SSH_NEEDS_BRIDGE_MESSAGE });
        return;
      }
      const password = options.password ?? recallPassword(host.id);
      const targetPaneId = options.targetPaneId ?? null;
      if (host.authMethod === 'password' && (password === undefined || password === '')) {
        set({ passwordPrompt: { host, targetPaneId }, errorLine: null });
        return;
      }
      set({
        passwordPrompt: null,
        busy: true,
        errorLine: null,
        tracking: true,
        trackedSessionId: null,
        progress: {
          hostLabel: host.label,
          address: host.address,
          port: host.port,
          username: host.username,
          status: 'connecting',
          error: null,
        },
      });
      const request = buildConnectRequest(host, password);
      if (host.authMethod === 'password' && password) rememberPassword(host.id, password);
      const sessions = useSessionStore.getState();
      const target = targetPaneId ? findPane(sessions.tabs, targetPaneId) : null;
      try {
        if (target && sessions.activeTabId) await sessions.bindSessionToPane(target.tab.id, targetPaneId as string, request);
        else await sessions.openTabForHost(request);
        void hostsTouch(host.id)
          .then((touched) => useHostStore.getState().replaceHost(touched))
          .catch(() => undefined);
        set({ tracking: false, trackedSessionId: null, progress: null });
      } catch (error) {
        const message = messageOf(error, SSH_COMMAND_FAILED_MESSAGE);
        set({ tracking: false, errorLine: message });
        failProgress(host, message);
      } finally {
        set({ busy: false });
      }
    },

    submitPassword: async (password) => {
      const prompt = get().passwordPrompt;
      if (!prompt || password === '') return;
      await get().connectHost(prompt.host, { password, targetPaneId: prompt.targetPaneId });
    },

    cancelPassword: () => set({ passwordPrompt: null }),

    closeProgress: () => set({ progress: null, tracking: false, trackedSessionId: null }),

    answerChallenge: async (trust) => {
      const challenge = get().challenge;
      if (!challenge) return;
      try {
        if (trust) await sshAcceptHostKey(challenge.sessionId);
        else await sshRejectHostKey(challenge.sessionId);
      } catch {
        // The core's own wait for the answer ends the connect; the dialog goes all the same.
      }
      if (get().challenge === challenge) set({ challenge: null });
    },

    requestDisconnect: (sessionId) => {
      if (currentSettings().confirmDisconnect) set({ pendingDisconnect: sessionId });
      else void get().disconnect(sessionId);
    },

    cancelDisconnect: () => set({ pendingDisconnect: null }),

    disconnect: async (sessionId) => {
      set({ pendingDisconnect: null });
      const sessions = useSessionStore.getState();
      const found = findSessionPane(sessions.tabs, sessionId);
      const hostId = found?.pane.hostId ?? sessions.sessions[sessionId]?.hostId;
      if (hostId) forgetPassword(hostId);
      await sessions.disconnectSession(sessionId);
      notify({ title: 'Disconnected', tone: 'info' });
    },

    onHostKey: (challenge) => {
      set({ challenge: { ...challenge, shownAt: Date.now() } });
      const progress = get().progress;
      if (isTracked(challenge.sessionId) && progress && progress.error === null) {
        set({ progress: { ...progress, status: 'connecting' } });
      }
    },

    onStatus: (sessionId, status) => {
      if (!isTracked(sessionId) || !PROGRESS_STATUSES.includes(status)) return;
      const progress = get().progress;
      if (!progress || progress.error !== null) return;
      set({
        progress: {
          ...progress,
          status: status as ProgressStatus,
          error: status === 'failed' ? CONNECTION_FAILED_MESSAGE : null,
        },
      });
    },

    onError: (sessionId, message) => {
      if (!isTracked(sessionId)) return;
      const progress = get().progress;
      set({ errorLine: message, progress: progress ? { ...progress, status: 'failed', error: message } : progress });
    },
  };
});

/** A challenge counts as waiting while it is held and the connect in progress has not failed. */
export function isChallengeWaiting(state: Pick<ConnectionState, 'challenge' | 'progress'>): boolean {
  return state.challenge !== null && state.progress !== null && state.progress.error === null;
}

export function resetConnectionStore(): void {
  useConnectionStore.setState({ ...INITIAL });
}
