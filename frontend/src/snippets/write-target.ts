// Where a snippet or a quick command is written: the session the user is looking at, or the
// reason there is none. Nothing is ever written to a refused target.
import { localPtyWrite } from '../lib/local-terminal-commands';
import type { SessionInfo } from '../lib/records';
import { sshWrite } from '../lib/ssh-commands';
import { findSessionPane, type Tab } from '../sessions/tab-model';

export const NO_SESSION_REFUSAL = 'Select an active session before running a snippet.';
export const VIEW_TAB_REFUSAL = 'The Files and Port forwards tabs do not run snippets. Switch to the SSH tab.';
export const VIEW_TAB_NOT_CONNECTED_REFUSAL = 'Connect the SSH session before running a snippet.';
export const NOT_CONNECTED_REFUSAL = 'Connect the focused session before running a snippet.';

export type WriteTarget =
  | { ok: true; sessionId: string; kind: 'ssh' | 'local'; label: string }
  | { ok: false; refusal: string };

export interface TargetInputs {
  tabs: readonly Tab[];
  activeTabId: string | null;
  activeSessionId: string | null;
  sessions: Readonly<Record<string, SessionInfo>>;
  activeHostLabel: string | null;
}

const LIVE = ['connected', 'running'];
const refuse = (refusal: string): WriteTarget => ({ ok: false, refusal });
const firstText = (...texts: Array<string | null | undefined>) => texts.find((text) => text) ?? '';

export function writeTarget({ tabs, activeTabId, activeSessionId, sessions, activeHostLabel }: TargetInputs): WriteTarget {
  const tab = tabs.find((t) => t.id === activeTabId);
  if (!tab) return refuse(NO_SESSION_REFUSAL);
  const holder = activeSessionId ? findSessionPane(tabs, activeSessionId) : null;
  const status = activeSessionId ? (sessions[activeSessionId]?.status ?? holder?.pane.status ?? null) : null;
  const live = status !== null && LIVE.includes(status);
  if (tab.kind === 'sftp' || tab.kind === 'forwards') {
    if (!activeSessionId) return refuse(VIEW_TAB_REFUSAL);
    if (!live) return refuse(VIEW_TAB_NOT_CONNECTED_REFUSAL);
    return { ok: true, sessionId: activeSessionId, kind: 'ssh', label: firstText(activeHostLabel, tab.title, 'SSH') };
  }
  if (!activeSessionId) return refuse(NO_SESSION_REFUSAL);
  if (!live) return refuse(NOT_CONNECTED_REFUSAL);
  // The pane that shows the session knows its kind; a deploy tab or a local shell opened in an
  // SSH tab would otherwise be written through the wrong command.
  const paneKind = holder?.pane.kind;
  const kind = paneKind === 'ssh' || paneKind === 'local' ? paneKind : tab.kind === 'ssh' ? 'ssh' : 'local';
  const label = tab.kind === 'local' ? 'Local' : firstText(tab.title, activeHostLabel, 'Active session');
  return { ok: true, sessionId: activeSessionId, kind, label };
}

export function writeToTarget(target: { sessionId: string; kind: 'ssh' | 'local' }, data: string): Promise<null> {
  return target.kind === 'ssh' ? sshWrite(target.sessionId, data) : localPtyWrite(target.sessionId, data);
}
