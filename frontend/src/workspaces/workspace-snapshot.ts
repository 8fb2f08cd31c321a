// A named workspace's picture of the window, made from the page's stores, and read back into
// the remembered-tab form the session store rebuilds tabs from. Each pane leaf of a saved layout
// also names the live session it showed, so that loading finds that session again by its id.
import type { WorkspaceSnapshot, WorkspaceTab } from '../lib/records';
import { parseStoredTabs, type StoredPaneSession, type StoredTab, type StoredTabs } from '../lib/view-storage';
import type { PaneTree } from '../sessions/pane-tree';
import { serializeTabs, type Tab } from '../sessions/tab-model';

export const WORKSPACE_SNAPSHOT_VERSION = 1;
export const MAX_WORKSPACE_CONVERSATIONS = 20;

export interface SnapshotSources {
  tabs: readonly Tab[];
  activeTabId: string | null;
  activeHostId: string | null;
  sidebarCollapsed: boolean;
  aiPanelOpen: boolean;
  aiPanelWidth: number;
  /** The conversation ids `ai_chat_list` answered with, in its order. */
  listedConversationIds: readonly string[];
  currentConversationId: string | null;
  pinnedSnippetIds: readonly string[];
  memoryEntryIds: readonly string[];
  activeDeployProfileId: string | null;
}

type SessionLeaf = { type: 'leaf'; id: string; session?: StoredPaneSession };
type SnapshotLayout = SessionLeaf | { type: 'split'; id: string; direction: string; ratio: number; first: SnapshotLayout; second: SnapshotLayout };

function layoutWithSessions(tree: PaneTree, sessions: Readonly<Record<string, StoredPaneSession>>): SnapshotLayout {
  if (tree.type === 'split') return { ...tree, first: layoutWithSessions(tree.first, sessions), second: layoutWithSessions(tree.second, sessions) };
  const session = sessions[tree.id];
  return session ? { type: 'leaf', id: tree.id, session } : { type: 'leaf', id: tree.id };
}

function snapshotTab(stored: StoredTab): WorkspaceTab {
  const { paneSessions, layout, ...tab } = stored;
  return { ...tab, layout: layout ? layoutWithSessions(layout, paneSessions) : null };
}

export function conversationIdsOf(listed: readonly string[], current: string | null): string[] {
  if (listed.length > 0) return listed.slice(0, MAX_WORKSPACE_CONVERSATIONS);
  return current ? [current] : [];
}

export function buildSnapshot(sources: SnapshotSources): WorkspaceSnapshot {
  const remembered = serializeTabs(sources.tabs, sources.activeTabId);
  return {
    version: WORKSPACE_SNAPSHOT_VERSION,
    tabs: remembered.tabs.map(snapshotTab),
    activeTabId: sources.activeTabId,
    activeHostId: sources.activeHostId,
    aiPanelOpen: sources.aiPanelOpen,
    aiPanelWidth: Math.round(sources.aiPanelWidth),
    aiConversationIds: conversationIdsOf(sources.listedConversationIds, sources.currentConversationId),
    activeConversationId: sources.currentConversationId,
    pinnedSnippetIds: [...sources.pinnedSnippetIds],
    memoryEntryIds: [...sources.memoryEntryIds],
    mcpEnabledServerIds: [],
    sidebarCollapsed: sources.sidebarCollapsed,
    monitoringWidgets: [],
    deployProfileIds: sources.activeDeployProfileId ? [sources.activeDeployProfileId] : [],
    activeDeployProfileId: sources.activeDeployProfileId,
  };
}

function leafSessions(layout: unknown, into: Record<string, unknown> = {}): Record<string, unknown> {
  if (typeof layout !== 'object' || layout === null) return into;
  const node = layout as Record<string, unknown>;
  if (node.type === 'leaf' && typeof node.id === 'string' && node.session !== undefined) into[node.id] = node.session;
  if (node.type === 'split') {
    leafSessions(node.first, into);
    leafSessions(node.second, into);
  }
  return into;
}

/** The snapshot's tabs in the remembered-tab form, read by the same rules as the stored list. */
export function storedTabsOfSnapshot(snapshot: WorkspaceSnapshot): StoredTabs {
  return parseStoredTabs({
    tabs: snapshot.tabs.map((tab) => ({ ...tab, paneSessions: leafSessions(tab.layout) })),
    activeSessionId: snapshot.activeTabId ?? null,
  });
}

/** The deploy profile a loaded workspace makes active. */
export const snapshotDeployProfile = (snapshot: WorkspaceSnapshot): string | null =>
  snapshot.activeDeployProfileId ?? snapshot.deployProfileIds[0] ?? null;

/** The workspace threads that still exist: the saved ids `ai_chat_list` still returns. */
export const survivingConversations = (saved: readonly string[], listed: readonly string[]): string[] =>
  saved.filter((id) => listed.includes(id));
