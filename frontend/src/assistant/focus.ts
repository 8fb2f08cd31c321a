// What the user is looking at when they ask: the active host, tab and session, and that
// session's terminal text.
import type { ActiveSession } from '../lib/ai-records';
import type { Host } from '../lib/records';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';
import { terminalRecentOutput, terminalSelection } from '../terminal/terminal-registry';
import { activeSessionOf } from './chat-request';

export interface Focus {
  host: Host | null;
  session: ActiveSession | null;
}

export function currentFocus(): Focus {
  const { tabs, activeTabId, activeSessionId } = useSessionStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId) ?? null;
  const hostId = useViewStateStore.getState().activeHostId;
  const host = hostId ? (useHostStore.getState().hosts.find((h) => h.id === hostId) ?? null) : null;
  return { host, session: activeSessionOf(tab, activeSessionId) };
}

export interface TerminalText {
  selection: string | null;
  recent: string | null;
}

export function terminalTextOf(sessionId: string | null | undefined): TerminalText {
  if (!sessionId) return { selection: null, recent: null };
  return { selection: terminalSelection(sessionId), recent: terminalRecentOutput(sessionId) };
}
