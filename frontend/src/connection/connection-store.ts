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
import { isProgressFailed, type ConnectProgress, type ProgressStatus } from './progress-steps';

export const SSH_NEEDS_BRIDGE_MESSAGE = 'SSH requires the desktop bridge.';
export const CONNECTION_FAILED_MESSAGE = 'Connection failed.';

const PROGRESS_STATUSES: readonly string[] = ['connecting', 'authenticating', 'opening_pty', 'connected'];

export interface HeldChallenge extends HostKeyChallenge {
  shownAt: number;
}

interface ConnectionState {
  passwordPrompt: { host: Host; targetPaneId: string | null } | null;
  busy: boolean;
  /** The last connect failure of each host, shown on that host's tabs and in its password prompt. */
  errorByHost: Record<string, string>;
  progress: ConnectProgress | null;
  challenge: HeldChallenge | null;
  /** A disconnect waiting for the user's confirmation. */
  pendingDisconnect: string | null;
  tracking: boolean;
  trackedSessionId: string | null;
  /** The server refused the login of the connect being followed. */
  loginRefused: boolean;

  connectHost: (host: Host, options?: { password?: string; targetPaneId?: string | null }) => Promise<void>;
  submitPassword: (password: string) => Promise<void>;
  cancelPassword: () => void;
  closeProgress: () => void;
  answerChallenge: (trust: boolean) => Promise<void>;
  requestDisconnect: (sessionId: string) => void;
  cancelDisconnect: () => void;
  disconnect: (sessionId: string) => Promise<void>;
  onHostKey: (challenge: HostKeyChallenge) => void;
  onStatus: (sessionId: string, status: string, reason?: string | null) => void;
  onError: (sessionId: string, message: string) => void;
}

const INITIAL = {
  passwordPrompt: null,
  busy: false,
  errorByHost: {},
  progress: null,
  challenge: null,
  pendingDisconnect: null,
  tracking: false,
  trackedSessionId: null,
  loginRefused: false,
};

function without(map: Record<string, string>, key: string): Record<string, string> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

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

  const startProgress = (host: Host): ConnectProgress => ({
    hostLabel: host.label,
    address: host.address,
    port: host.port,
    username: host.username,
    status: 'connecting',
    hostKeyAsked: false,
    failed: false,
    error: null,
  });

  /** Fails the progress, keeping an error an event already set; returns the error it shows. */
  const failProgress = (host: Host, message: string): string => {
    const progress = get().progress ?? startProgress(host);
    const error = progress.error ?? message;
    set({ progress: { ...progress, failed: true, error } });
    return error;
  };

  const setHostError = (hostId: string, message: string | null) =>
    set((state) => ({
      errorByHost: message === null ? without(state.errorByHost, hostId) : { ...state.errorByHost, [hostId]: message },
    }));

  return {
    ...INITIAL,

    connectHost: async (host, options = {}) => {
      useViewStateStore.getState().setActiveHost(host.id);
      if (!isDesktopShell()) {
        setHostError(host.id, SSH_NEEDS_BRIDGE_MESSAGE);
        return;
      }
      const password = options.password ?? recallPassword(host.id);
      const targetPaneId = options.targetPaneId ?? null;
      if (host.authMethod === 'password' && (password === undefined || password === '')) {
        set({ passwordPrompt: { host, targetPaneId } });
        setHostError(host.id, null);
        return;
      }
      setHostError(host.id, null);
      set({
        passwordPrompt: null,
        busy: true,
        tracking: true,
        trackedSessionId: null,
        loginRefused: false,
        progress: startProgress(host),
      });
      const request = buildConnectRequest(host, password);
      const sessions = useSessionStore.getState();
      const target = targetPaneId ? findPane(sessions.tabs, targetPaneId) : null;
      try {
        if (target && sessions.activeTabId) await sessions.bindSessionToPane(target.tab.id, targetPaneId as string, request);
        else await sessions.openTabForHost(request);
        // Only a password the server took is kept for the next connect.
        if (host.authMethod === 'password' && password) rememberPassword(host.id, password);
        void hostsTouch(host.id)
          .then((touched) => useHostStore.getState().replaceHost(touched))
          .catch(() => undefined);
        set({ tracking: false, trackedSessionId: null, progress: null });
      } catch (error) {
        if (get().loginRefused) forgetPassword(host.id);
        set({ tracking: false });
        // The event's own text is more precise than the command's rejection.
        setHostError(host.id, failProgress(host, messageOf(error, SSH_COMMAND_FAILED_MESSAGE)));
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
      if (isTracked(challenge.sessionId) && progress && !isProgressFailed(progress)) {
        set({ progress: { ...progress, status: 'connecting', hostKeyAsked: true } });
      }
    },

    onStatus: (sessionId, status, reason) => {
      if (!isTracked(sessionId)) return;
      if (status === 'failed' && reason === 'authentication') set({ loginRefused: true });
      const progress = get().progress;
      if (!progress || isProgressFailed(progress)) return;
      if (status === 'failed') set({ progress: { ...progress, failed: true, error: progress.error ?? CONNECTION_FAILED_MESSAGE } });
      else if (PROGRESS_STATUSES.includes(status)) set({ progress: { ...progress, status: status as ProgressStatus } });
    },

    onError: (sessionId, message) => {
      if (!isTracked(sessionId)) return;
      const progress = get().progress;
      if (progress) set({ progress: { ...progress, failed: true, error: message } });
    },
  };
});

/** A challenge counts as waiting while it is held and the connect in progress has not failed. */
export function isChallengeWaiting(state: Pick<ConnectionState, 'challenge' | 'progress'>): boolean {
  return state.challenge !== null && state.progress !== null && !isProgressFailed(state.progress);
}

export function resetConnectionStore(): void {
  useConnectionStore.setState({ ...INITIAL });
}
