// The "Named workspaces" panel: the saved workspaces, the one selected with its editor, and the
// save, remove and load actions. One action runs at a time; the message line shows the last result.
import { create } from 'zustand';
import { useHostStore } from '../hosts/host-store';
import { buildConnectRequest, rememberedRequest } from '../connection/connect-request';
import { isDesktopShell } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import type { Workspace, WorkspaceSnapshot } from '../lib/records';
import { workspacesCreate, workspacesDelete, workspacesList, workspacesUpdate } from '../lib/workspace-commands';
import { useSessionStore } from '../sessions/session-store';
import { useSnippetStore } from '../snippets/snippet-store';
import { useViewStateStore } from '../stores/view-state-store';
import { applyLinkedState, gatherLinkedState } from './workspace-links';
import { buildSnapshot, storedTabsOfSnapshot } from './workspace-snapshot';

export const WORKSPACE_TEXTS = {
  loadFailed: 'Could not load workspaces.',
  nameRequired: 'Enter a workspace name.',
  saveFailed: 'Could not save workspace.',
  removeFailed: 'Could not remove workspace.',
  removed: 'Workspace removed.',
  openFailed: 'Could not load workspace.',
} as const;

interface WorkspaceState {
  workspaces: Workspace[];
  selectedId: string | null;
  name: string;
  description: string;
  busy: boolean;
  message: { text: string; tone: 'info' | 'error' } | null;
  refresh: () => Promise<void>;
  select: (id: string) => void;
  startNew: () => void;
  edit: (fields: Partial<Pick<WorkspaceState, 'name' | 'description'>>) => void;
  save: () => Promise<void>;
  remove: () => Promise<void>;
  open: () => Promise<void>;
}

export async function currentSnapshot(): Promise<WorkspaceSnapshot> {
  const sessions = useSessionStore.getState();
  const view = useViewStateStore.getState();
  const linked = await gatherLinkedState(view.activeHostId);
  return buildSnapshot({
    tabs: sessions.tabs,
    activeTabId: sessions.activeTabId,
    activeHostId: view.activeHostId,
    sidebarCollapsed: view.sidebarCollapsed,
    aiPanelWidth: view.aiPanelWidth,
    pinnedSnippetIds: useSnippetStore.getState().pinnedIds,
    ...linked,
  });
}

/**
 * Puts the window back as the snapshot saw it. The open tabs give way: sessions the snapshot's
 * panes showed and that still run are taken up again by their ids, every other session is
 * disconnected, and nothing new is connected or run.
 */
export async function restoreSnapshot(snapshot: WorkspaceSnapshot): Promise<void> {
  const sessions = useSessionStore.getState();
  sessions.replaceTabs(storedTabsOfSnapshot(snapshot));
  if (isDesktopShell()) {
    await useSessionStore.getState().refreshFromCore((hostId) => {
      const host = useHostStore.getState().hosts.find((h) => h.id === hostId);
      return host ? rememberedRequest(buildConnectRequest(host)) : null;
    });
  }
  const view = useViewStateStore.getState();
  view.setActiveHost(snapshot.activeHostId ?? null);
  if (typeof snapshot.sidebarCollapsed === 'boolean') useViewStateStore.setState({ sidebarCollapsed: snapshot.sidebarCollapsed });
  if (typeof snapshot.aiPanelWidth === 'number' && snapshot.aiPanelWidth > 0) view.setAiPanelWidth(snapshot.aiPanelWidth);
  useSnippetStore.getState().setPins([...snapshot.pinnedSnippetIds]);
  await applyLinkedState(snapshot);
}

const quoted = (name: string) => `"${name}"`;

export const useWorkspaceStore = create<WorkspaceState>()((set, get) => {
  /** Runs one action with every button disabled; a failure shows its message or the fallback. */
  const run = async (fallback: string, action: () => Promise<string | null>) => {
    if (get().busy) return;
    set({ busy: true });
    try {
      const said = await action();
      if (said) set({ message: { text: said, tone: 'info' } });
    } catch (error) {
      set({ message: { text: messageOf(error, fallback), tone: 'error' } });
    } finally {
      set({ busy: false });
    }
  };

  const reload = async () => {
    const workspaces = await workspacesList();
    const kept = workspaces.some((w) => w.id === get().selectedId);
    set(kept ? { workspaces } : { workspaces, selectedId: null, name: '', description: '' });
  };

  return {
    workspaces: [],
    selectedId: null,
    name: '',
    description: '',
    busy: false,
    message: null,

    refresh: async () => {
      try {
        await reload();
      } catch (error) {
        set({ message: { text: messageOf(error, WORKSPACE_TEXTS.loadFailed), tone: 'error' } });
      }
    },

    select: (id) => {
      const workspace = get().workspaces.find((w) => w.id === id);
      if (workspace) set({ selectedId: id, name: workspace.name, description: workspace.description ?? '' });
    },

    startNew: () => set({ selectedId: null, name: '', description: '' }),

    edit: (fields) => set(fields),

    save: () =>
      run(WORKSPACE_TEXTS.saveFailed, async () => {
        const name = get().name.trim();
        if (name === '') throw new Error(WORKSPACE_TEXTS.nameRequired);
        const description = get().description.trim() === '' ? null : get().description.trim();
        const snapshot = await currentSnapshot();
        const selectedId = get().selectedId;
        if (selectedId) {
          await workspacesUpdate(selectedId, name, description, snapshot);
          await reload();
          return `Updated workspace ${quoted(name)}.`;
        }
        const created = await workspacesCreate({ name, description, snapshot });
        set({ selectedId: created.id });
        await reload();
        return `Saved workspace ${quoted(created.name)}.`;
      }),

    remove: () =>
      run(WORKSPACE_TEXTS.removeFailed, async () => {
        const id = get().selectedId;
        if (!id) return null;
        await workspacesDelete(id);
        if (get().selectedId === id) set({ selectedId: null, name: '', description: '' });
        await reload();
        return WORKSPACE_TEXTS.removed;
      }),

    open: () =>
      run(WORKSPACE_TEXTS.openFailed, async () => {
        const workspace = get().workspaces.find((w) => w.id === get().selectedId);
        if (!workspace) return null;
        await restoreSnapshot(workspace.snapshot);
        return `Loaded ${quoted(workspace.name)} — tabs and AI thread restored (no auto-connect or auto-run).`;
      }),
  };
});
