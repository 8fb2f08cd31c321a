// The actions the toolbar offers for the active tab. The command palette offers the same ones
// under the same names, so a user whose keyboard is in a terminal reaches each of them.
import { countLeaves, MAX_PANES_PER_TAB } from './pane-tree';
import { isTerminalKind, type Tab } from './tab-model';

export type TabActionId = 'split-vertical' | 'split-horizontal' | 'close-pane' | 'deploy' | 'files' | 'forwards' | 'disconnect' | 'connecting' | 'connect';

export interface TabAction {
  id: TabActionId;
  label: string;
  enabled: boolean;
}

export interface TabActionSituation {
  tab: Tab;
  /** The toolbar's session and its status (see `toolbarSession`). */
  sessionId: string | null;
  status: string;
  /** The SSH tab's host is among the saved hosts. */
  hostKnown: boolean;
  connectBusy: boolean;
}

export const CONNECTING_STATUSES: readonly string[] = ['connecting', 'authenticating', 'opening_pty'];

export const TAB_ACTION_LABELS: Readonly<Record<TabActionId, string>> = {
  'split-vertical': 'Split vertically',
  'split-horizontal': 'Split horizontally',
  'close-pane': 'Close pane',
  deploy: 'Deploy',
  files: 'Files',
  forwards: 'Port forwards',
  disconnect: 'Disconnect',
  connecting: 'Connecting…',
  connect: 'Connect',
};

/** The toolbar's actions in its order, each with whether it can run now. */
export function tabActions({ tab, sessionId, status, hostKnown, connectBusy }: TabActionSituation): TabAction[] {
  const ids: Array<[TabActionId, boolean]> = [];
  const terminal = isTerminalKind(tab.kind);
  const ssh = tab.kind === 'ssh';
  const connected = status === 'connected';
  const connecting = CONNECTING_STATUSES.includes(status);
  if (terminal) {
    const room = countLeaves(tab.layout) < MAX_PANES_PER_TAB;
    ids.push(['split-vertical', room], ['split-horizontal', room], ['close-pane', true]);
  }
  if (ssh && connected) ids.push(['deploy', true]);
  if (ssh && tab.hostId && connected && sessionId) ids.push(['files', true], ['forwards', true]);
  if (terminal && connected && sessionId) ids.push(['disconnect', true]);
  if (terminal && connecting) ids.push(['connecting', false]);
  if (ssh && hostKnown && !connected && !connecting) ids.push(['connect', !connectBusy && status !== 'reconnecting']);
  return ids.map(([id, enabled]) => ({ id, label: TAB_ACTION_LABELS[id], enabled }));
}
