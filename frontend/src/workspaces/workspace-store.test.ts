import { beforeEach, describe, expect, it } from 'vitest';
import type { Workspace, WorkspaceSnapshot } from '../lib/records';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab, panesOf } from '../sessions/tab-model';
import { useActiveDeployProfileStore } from '../deploy/run-store';
import { useSnippetStore } from '../snippets/snippet-store';
import { useViewStateStore } from '../stores/view-state-store';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { useWorkspaceStore } from './workspace-store';

const store = () => useWorkspaceStore.getState();

const emptySnapshot = (fields: Partial<WorkspaceSnapshot> = {}): WorkspaceSnapshot => ({
  version: 1,
  tabs: [],
  aiPanelOpen: false,
  aiConversationIds: [],
  pinnedSnippetIds: [],
  memoryEntryIds: [],
  mcpEnabledServerIds: [],
  monitoringWidgets: [],
  deployProfileIds: [],
  ...fields,
});

const workspace = (id: string, name: string, snapshot = emptySnapshot()): Workspace => ({ id, name, description: null, snapshot, createdAt: 1, updatedAt: 1 });

const sshTab = (tabId: string, paneId: string, sessionId: string, hostId: string) => ({
  sessionId: tabId,
  hostId,
  hostLabel: hostId,
  cols: 80,
  rows: 24,
  kind: 'ssh',
  layout: { type: 'leaf', id: paneId, session: { sessionId, kind: 'ssh' } },
});

beforeEach(() => {
  resetSessionStore();
  useWorkspaceStore.setState({ workspaces: [], selectedId: null, name: '', description: '', busy: false, message: null });
  useViewStateStore.setState({ activeHostId: null, sidebarCollapsed: false });
  useSnippetStore.setState({ pinnedIds: [] });
});

describe('saving', () => {
  it('refuses a blank name before any command', async () => {
    const core = installFakeCore();
    store().edit({ name: '   ' });
    await store().save();
    expect(store().message).toEqual({ text: 'Enter a workspace name.', tone: 'error' });
    expect(core.bridge.invoke).not.toHaveBeenCalled();
  });

  it('creates, selects and says so; then updates the selected one', async () => {
    const saved: Workspace[] = [];
    const core = installFakeCore({
      workspaces_create: (args) => {
        const input = args.input as { name: string; snapshot: WorkspaceSnapshot };
        saved.push(workspace('w1', input.name, input.snapshot));
        return saved[0];
      },
      workspaces_update: () => saved[0],
      workspaces_list: () => saved,
    });
    useSnippetStore.setState({ pinnedIds: ['sn1'] });
    store().edit({ name: ' Production ', description: '  ' });
    await store().save();
    expect(core.calls('workspaces_create')[0]).toMatchObject({ input: { name: 'Production', description: null, snapshot: { version: 1, pinnedSnippetIds: ['sn1'], aiConversationIds: [] } } });
    expect(store()).toMatchObject({ selectedId: 'w1', message: { text: 'Saved workspace "Production".', tone: 'info' } });

    await store().save();
    expect(core.calls('workspaces_update')[0]).toMatchObject({ id: 'w1', name: 'Production', description: null, snapshot: { version: 1 } });
    expect(store().message?.text).toBe('Updated workspace "Production".');
  });

  it('shows the core refusal of a snapshot', async () => {
    installFakeCore({
      workspaces_create: () => {
        throw coreError('VALIDATION', 'Workspace may include at most 32 tab descriptors.');
      },
    });
    store().edit({ name: 'Big' });
    await store().save();
    expect(store().message).toEqual({ text: 'Workspace may include at most 32 tab descriptors.', tone: 'error' });
    expect(store().busy).toBe(false);
  });
});

describe('listing and removing', () => {
  it('clears a selection that is no longer listed, and removes the selected workspace', async () => {
    let listed = [workspace('w1', 'One'), workspace('w2', 'Two')];
    const core = installFakeCore({ workspaces_list: () => listed, workspaces_delete: () => null });
    await store().refresh();
    store().select('w2');
    expect(store()).toMatchObject({ selectedId: 'w2', name: 'Two' });
    listed = [listed[0]!];
    await store().remove();
    expect(core.calls('workspaces_delete')).toEqual([{ id: 'w2' }]);
    expect(store()).toMatchObject({ selectedId: null, name: '', message: { text: 'Workspace removed.' } });
  });

  it('says when the list does not load', async () => {
    installFakeCore({ workspaces_list: () => { throw 'boom'; } });
    await store().refresh();
    expect(store().message).toEqual({ text: 'boom', tone: 'error' });
  });
});

describe('loading', () => {
  it('replaces two live SSH tabs by the three saved ones, reattaching the session that still runs and disconnecting the rest', async () => {
    const snapshot = emptySnapshot({
      tabs: [sshTab('t-a', 'p-a', 's-live', 'h1'), sshTab('t-b', 'p-b', 's-gone', 'h2'), { ...sshTab('t-c', 'p-c', 'x', 'h3'), layout: null }],
      activeTabId: 't-b',
      activeHostId: 'h2',
      sidebarCollapsed: true,
      pinnedSnippetIds: ['sn9'],
      deployProfileIds: ['d7'],
    });
    const core = installFakeCore({
      workspaces_list: () => [workspace('w1', 'Prod', snapshot)],
      sessions_list: () => [
        { id: 's-live', hostId: 'h1', hostLabel: 'h1', status: 'connected' },
        { id: 's-old', hostId: 'h4', hostLabel: 'h4', status: 'connected' },
      ],
      local_pty_list: () => [],
      ssh_disconnect: () => null,
    });
    const open = (id: string, sessionId: string) => newTab('ssh', id, newPane('ssh', { sessionId, hostId: 'h4', status: 'connected' }), { id });
    useSessionStore.setState({ tabs: [open('old-1', 's-old'), open('old-2', 's-live')], activeTabId: 'old-1', activeSessionId: 's-old' });

    await store().refresh();
    store().select('w1');
    await store().open();

    const { tabs, activeTabId, activeSessionId } = useSessionStore.getState();
    expect(tabs.map((tab) => tab.id)).toEqual(['t-a', 't-b', 't-c']);
    expect(tabs.flatMap((tab) => panesOf(tab).map((pane) => [pane.sessionId, pane.status]))).toEqual([
      ['s-live', 'connected'],
      [null, 'disconnected'],
      [null, 'disconnected'],
    ]);
    expect([activeTabId, activeSessionId]).toEqual(['t-b', null]);
    expect(core.calls('ssh_disconnect')).toEqual([{ sessionId: 's-old' }]);
    expect(core.calls('ssh_connect')).toEqual([]);
    expect(useViewStateStore.getState()).toMatchObject({ activeHostId: 'h2', sidebarCollapsed: true });
    expect(useSnippetStore.getState().pinnedIds).toEqual(['sn9']);
    expect(useActiveDeployProfileStore.getState().profileId).toBe('d7');
    expect(store().message?.text).toBe('Loaded "Prod" — tabs and AI thread restored (no auto-connect or auto-run).');
  });
});
