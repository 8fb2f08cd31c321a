// Closing the window with live sessions: the shell asks the page before it closes, and the page
// asks the user when "Ask before closing an active session" is on and any session is connected
// or on its way there. Cancel keeps the window and every session; the shell closes otherwise.
import { create } from 'zustand';
import { useConnectionStore } from '../connection/connection-store';
import { isProgressFailed } from '../connection/progress-steps';
import { answerWindowClose, listenEvent, type Unsubscribe } from '../lib/command-client';
import { useSessionStore } from '../sessions/session-store';
import { isLiveStatus, isTerminalKind, panesOf } from '../sessions/tab-model';
import { currentSettings } from '../settings/settings-store';

export const WINDOW_CLOSE_EVENT = 'window:close-requested';

interface WindowCloseState {
  /** The shell's question being put to the user, by its id. */
  asking: number | null;
  /** How many sessions the question is about. */
  liveCount: number;
  answer: (close: boolean) => void;
}

export const useWindowCloseStore = create<WindowCloseState>()((set, get) => ({
  asking: null,
  liveCount: 0,
  answer: (close) => {
    const id = get().asking;
    if (id === null) return;
    set({ asking: null });
    answerWindowClose(id, close ? 'close' : 'keep');
  },
}));

/** The sessions of every terminal tab that are connected or connecting, and a connect the user waits for. */
export function liveSessionCount(): number {
  const panes = useSessionStore.getState().tabs.filter((tab) => isTerminalKind(tab.kind)).flatMap(panesOf);
  const { tracking, progress } = useConnectionStore.getState();
  const connecting = tracking && progress !== null && !isProgressFailed(progress) ? 1 : 0;
  return panes.filter((pane) => pane.sessionId !== null && isLiveStatus(pane.status)).length + connecting;
}

/** Decides one close request of the shell. */
export function onWindowCloseRequested(payload: { id?: unknown }): void {
  const id = typeof payload?.id === 'number' ? payload.id : null;
  if (id === null) return;
  const live = liveSessionCount();
  if (live === 0 || !currentSettings().confirmDisconnect) return answerWindowClose(id, 'close');
  // Asked again while the question is up (a second click on the close button): the same question.
  useWindowCloseStore.setState({ asking: id, liveCount: live });
  answerWindowClose(id, 'asking');
}

export function listenForWindowClose(): Promise<Unsubscribe> {
  return listenEvent<{ id?: unknown }>(WINDOW_CLOSE_EVENT, onWindowCloseRequested);
}
