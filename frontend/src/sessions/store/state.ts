/**
 * The session store's shape, its empty state, and the small helpers every part of it uses.
 * Each part (tabs, panes, connecting, reconnect, closing, the core's reports) is a function of
 * `StoreAccess` that returns its actions; `session-store.ts` puts them together.
 */
import type { StoreApi } from 'zustand';
import type { ConnectRequest, RememberedRequest, SessionInfo } from '../../lib/records';
import type { StoredPaneSession, StoredTabs, TabKind } from '../../lib/view-storage';
import type { SplitDirection } from '../pane-tree';
import { findPane, patchPane, sessionOfTab, type Pane, type Tab } from '../tab-model';

export const SSH_COMMAND_FAILED_MESSAGE = 'The SSH command failed.';
export const LOCAL_COMMAND_FAILED_MESSAGE = 'The local terminal command failed.';
export const LOCAL_NEEDS_BRIDGE_MESSAGE = 'Local terminals require the desktop bridge.';

export interface SessionData {
  sessions: Record<string, SessionInfo>;
  tabs: Tab[];
  activeTabId: string | null;
  activeSessionId: string | null;
  pendingByHostId: Record<string, string>;
  errorBySession: Record<string, string>;
  /** Failures of actions taken in a tab (a reconnect, a shell opened in a pane). */
  errorByTab: Record<string, string>;
  lastError: string | null;
  /** Pane id → the session it showed before a reload, until the core has been asked about it. */
  paneClaims: Record<string, StoredPaneSession>;
}

export type CloseTabOutcome = 'closed' | 'needs-confirmation';

export interface SessionActions {
  openTabForHost: (request: ConnectRequest) => Promise<SessionInfo>;
  openLocalTab: () => Promise<void>;
  openViewTab: (kind: Exclude<TabKind, 'ssh' | 'local'>, host: { hostId: string | null; hostLabel: string }, linkedSessionId?: string | null) => void;
  setActiveTab: (tabId: string) => void;
  setActiveSession: (sessionId: string) => void;
  focusPane: (tabId: string, paneId: string) => void;
  splitFocusedPane: (direction: SplitDirection) => string | null;
  closeFocusedPane: () => Promise<void>;
  closePane: (tabId: string, paneId: string) => Promise<void>;
  setSplitRatio: (tabId: string, splitId: string, ratio: number) => void;
  bindSessionToPane: (tabId: string, paneId: string, request: ConnectRequest) => Promise<SessionInfo>;
  bindLocalToPane: (tabId: string, paneId: string) => Promise<void>;
  disconnectSession: (sessionId: string) => Promise<void>;
  removeSession: (sessionId: string) => void;
  closeTab: (tabId: string) => CloseTabOutcome;
  closeTabDisconnecting: (tabId: string) => Promise<void>;
  refreshFromCore: (requestFor?: (hostId: string) => RememberedRequest | null) => Promise<void>;
  closeHostTabs: (hostId: string) => Promise<void>;
  restoreFromStorage: (stored: StoredTabs) => string | null;
  replaceTabs: (stored: StoredTabs) => void;
  applyError: (sessionId: string, message: string) => void;
  applySessionStatus: (sessionId: string, status: string, reason?: string | null) => void;
  applyLocalStatus: (sessionId: string, status: string) => void;
  reconnectSession: (sessionId: string, options?: { automatic?: boolean }) => Promise<void>;
  clearLastError: () => void;
}

export type SessionStore = SessionData & SessionActions;

export interface StoreAccess {
  set: StoreApi<SessionStore>['setState'];
  get: StoreApi<SessionStore>['getState'];
}

export const INITIAL_DATA: SessionData = {
  sessions: {},
  tabs: [],
  activeTabId: null,
  activeSessionId: null,
  pendingByHostId: {},
  errorBySession: {},
  errorByTab: {},
  lastError: null,
  paneClaims: {},
};

export const clearTimer = (pane: Pane | undefined) => {
  if (pane?.reconnectTimer != null) clearTimeout(pane.reconnectTimer);
};

export const replaceTab = (tabs: Tab[], tab: Tab): Tab[] => tabs.map((t) => (t.id === tab.id ? tab : t));

export function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

/** Makes a tab active, with the given session or else the one its focused pane shows. */
export function activate({ set, get }: StoreAccess, tabId: string | null, sessionId?: string | null): void {
  const tab = get().tabs.find((t) => t.id === tabId);
  set({ activeTabId: tab?.id ?? null, activeSessionId: sessionId !== undefined ? sessionId : sessionOfTab(tab) });
}

export function updatePane({ set, get }: StoreAccess, paneId: string, patch: Partial<Pane>): void {
  const found = findPane(get().tabs, paneId);
  if (found) set({ tabs: replaceTab(get().tabs, patchPane(found.tab, paneId, patch)) });
}
