// What the user is looking at when they ask: the focused tab's host and session (its
// focused pane's, for a terminal tab; the session a view tab was opened from), and that
// session's terminal text. A local tab has no host, whatever the sidebar last chose.
import type { ActiveSession } from '../lib/ai-records';
import type { Host } from '../lib/records';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import { isTerminalKind, type Tab } from '../sessions/tab-model';
import { useViewStateStore } from '../stores/view-state-store';
import { terminalRecentOutput, terminalSelection } from '../terminal/terminal-registry';
import { activeSessionOf } from './chat-request';

export interface Focus {
  host: Host | null;
  session: ActiveSession | null;
}

const hostById = (hosts: readonly Host[], id: string | null): Host | null => (id ? (hosts.find((h) => h.id === id) ?? null) : null);

/** With no tab open, the host chosen in the sidebar and no session. */
export function focusOf(tab: Tab | null, hosts: readonly Host[], sidebarHostId: string | null): Focus {
  if (!tab) return { host: hostById(hosts, sidebarHostId), session: null };
  const pane = tab.panes[tab.focusedPaneId];
  const sessionId = isTerminalKind(tab.kind) ? tab.sessionId : tab.linkedSessionId;
  return {
    host: hostById(hosts, tab.hostId),
    session: activeSessionOf({ kind: pane?.kind ?? tab.kind, title: tab.hostLabel ?? tab.title }, sessionId),
  };
}

export function currentFocus(): Focus {
  const { tabs, activeTabId } = useSessionStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId) ?? null;
  return focusOf(tab, useHostStore.getState().hosts, useViewStateStore.getState().activeHostId);
}

export interface TerminalText {
  selection: string | null;
  recent: string | null;
}

export function terminalTextOf(sessionId: string | null | undefined): TerminalText {
  if (!sessionId) return { selection: null, recent: null };
  return { selection: terminalSelection(sessionId), recent: terminalRecentOutput(sessionId) };
}
