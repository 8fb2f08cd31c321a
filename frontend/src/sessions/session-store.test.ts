import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConnectRequest, SessionInfo } from '../lib/records';
import { parseStoredTabs, type StoredTabs } from '../lib/view-storage';
import { useSettingsStore } from '../settings/settings-store';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { someSettings } from '../test-support/records';
import { countLeaves, leafIds } from './pane-tree';
import { resetSessionStore, useSessionStore } from './session-store';
import { findSessionPane, panesOf, serializeTabs } from './tab-model';

const keyRequest: ConnectRequest = {
  hostId: 'h1',
  hostLabel: 'web',
  address: 'web.example.com',
  port: 22,
  username: 'ops',
  authMethod: 'key',
  privateKey: 'key_1',
  cols: 80,
  rows: 24,
};

let nextSession = 1;
const connected = (): SessionInfo => ({ id: `s${nextSession++}`, hostId: 'h1', hostLabel: 'web', status: 'connected' });
const store = () => useSessionStore.getState();
const paneOf = (sessionId: string) => findSessionPane(store().tabs, sessionId)?.pane;
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  nextSession = 1;
  resetSessionStore();
  useSettingsStore.setState({ settings: someSettings() });
});

afterEach(() => {
  resetSessionStore();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('automatic reconnect', () => {
  it('schedules up to six attempts with the backoff when every attempt fails, then leaves the pane failed', async () => {
    const core = installFakeCore({ ssh_connect: () => connected() });
    await store().openTabForHost(keyRequest);
    core.table.ssh_connect = () => {
      throw coreError('NETWORK', 'Connection refused.');
    };

    store().applySessionStatus('s1', 'disconnected', 'network');
    const delays: number[] = [];
    for (let attempt = 1; attempt <= 6; attempt += 1) {
      expect(paneOf('s1')).toMatchObject({ status: 'reconnecting', reconnectAttempts: attempt });
      const before = core.calls('ssh_connect').length;
      let waited = 0;
      while (core.calls('ssh_connect').length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
      }
      delays.push(waited);
      await settle();
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000]);
    expect(paneOf('s1')).toMatchObject({ status: 'failed', reconnectAttempts: 6, reconnectTimer: null });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(core.calls('ssh_connect')).toHaveLength(7);
    expect(store().lastError).toBe('Connection refused.');
  });

  it('puts the new session into the pane and starts the count again after a successful attempt', async () => {
    installFakeCore({ ssh_connect: () => connected() });
    await store().openTabForHost(keyRequest);
    store().applySessionStatus('s1', 'failed', 'unknown');
    await vi.advanceTimersByTimeAsync(1000);
    expect(paneOf('s1')).toBeUndefined();
    expect(paneOf('s2')).toMatchObject({ status: 'connected', reconnectAttempts: 0 });
    expect(store().activeSessionId).toBe('s2');
    expect(store().sessions).not.toHaveProperty('s1');
    expect(store().pendingByHostId).toEqual({ h1: 's2' });
  });

  it('sends the remembered request without a password', async () => {
    const core = installFakeCore({ ssh_connect: () => connected() });
    await store().openTabForHost(keyRequest);
    store().applySessionStatus('s1', 'disconnected', 'network');
    await vi.advanceTimersByTimeAsync(1000);
    expect(core.calls('ssh_connect')[1]?.request).toEqual(keyRequest);
  });

  it.each([
    ['a password host', { ...keyRequest, authMethod: 'password' as const, privateKey: undefined, password: 'pw' }, true, 'network'],
    ['reconnect switched off', keyRequest, false, 'network'],
    ['a user disconnect', keyRequest, true, 'user'],
    ['a refused login', keyRequest, true, 'authentication'],
  ])('schedules nothing for %s', async (_case, request, reconnectEnabled, reason) => {
    useSettingsStore.setState({ settings: someSettings({ reconnectEnabled }) });
    const core = installFakeCore({ ssh_connect: () => connected() });
    await store().openTabForHost(request);
    store().applySessionStatus('s1', 'disconnected', reason);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.calls('ssh_connect')).toHaveLength(1);
    expect(paneOf('s1')?.status).toBe('disconnected');
  });

  it('cancels the pending attempt when the user disconnects', async () => {
    const core = installFakeCore({ ssh_connect: () => connected(), ssh_disconnect: () => null });
    await store().openTabForHost(keyRequest);
    store().applySessionStatus('s1', 'disconnected', 'network');
    await store().disconnectSession('s1');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(core.calls('ssh_connect')).toHaveLength(1);
    expect(store().tabs).toEqual([]);
  });

  it('a manual reconnect of a pane restored without its request does nothing', async () => {
    const core = installFakeCore({});
    store().restoreFromStorage({
      tabs: [{ sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: null, paneSessions: {} }],
      activeSessionId: 't1',
    });
    const pane = panesOf(store().tabs[0]!)[0]!;
    expect(pane).toMatchObject({ sessionId: null, status: 'disconnected', hostId: 'h1' });
    await store().reconnectSession('anything');
    expect(core.bridge.invoke).not.toHaveBeenCalled();
  });
});

describe('panes', () => {
  async function openLocal() {
    let id = 0;
    installFakeCore({
      local_pty_open: () => ({ id: `l${++id}`, title: 'Local', status: 'running' }),
      local_pty_close: () => null,
    });
    await store().openLocalTab();
  }

  it('splits up to four panes and refuses a fifth', async () => {
    await openLocal();
    const made = [store().splitFocusedPane('vertical'), store().splitFocusedPane('horizontal'), store().splitFocusedPane('vertical')];
    expect(made.every((id) => typeof id === 'string')).toBe(true);
    expect(store().splitFocusedPane('horizontal')).toBeNull();
    expect(countLeaves(store().tabs[0]!.layout)).toBe(4);
  });

  it('gives a new pane of a local tab the label "Local", no session, and the focus', async () => {
    await openLocal();
    const paneId = store().splitFocusedPane('vertical')!;
    const tab = store().tabs[0]!;
    expect(tab.focusedPaneId).toBe(paneId);
    expect(tab.panes[paneId]).toMatchObject({ kind: 'local', hostLabel: 'Local', sessionId: null, status: 'idle' });
    expect(store().activeSessionId).toBeNull();
  });

  it('closing the focused pane of two focuses the remaining pane and leaves one leaf', async () => {
    await openLocal();
    const first = store().tabs[0]!.focusedPaneId;
    store().splitFocusedPane('horizontal');
    await store().closeFocusedPane();
    const tab = store().tabs[0]!;
    expect(leafIds(tab.layout)).toEqual([first]);
    expect(tab.focusedPaneId).toBe(first);
  });

  it('closing a pane hands the focus to the pane beside it, not the first pane', async () => {
    await openLocal();
    const [a] = leafIds(store().tabs[0]!.layout);
    const b = store().splitFocusedPane('horizontal')!;
    store().splitFocusedPane('vertical');
    // a | (b over c); c has the focus and closes: b, beside it, takes the focus.
    await store().closeFocusedPane();
    expect(leafIds(store().tabs[0]!.layout)).toEqual([a, b]);
    expect(store().tabs[0]!.focusedPaneId).toBe(b);
    // Closing a pane that does not have the focus leaves the focus where it is.
    await store().closePane(store().tabs[0]!.id, a!);
    expect(store().tabs[0]!.focusedPaneId).toBe(b);
  });

  it('closing the only pane disconnects its session and drops the tab even when the command fails', async () => {
    installFakeCore({
      local_pty_open: () => ({ id: 'l1', status: 'running' }),
      local_pty_close: () => {
        throw coreError('NOT_FOUND', 'Local terminal was not found.');
      },
    });
    await store().openLocalTab();
    await store().closeFocusedPane();
    expect(store().tabs).toEqual([]);
    expect(store().activeTabId).toBeNull();
  });

  it('asks before closing a tab with a live session', async () => {
    await openLocal();
    expect(store().closeTab(store().tabs[0]!.id)).toBe('needs-confirmation');
    expect(store().tabs).toHaveLength(1);
    await store().closeTabDisconnecting(store().tabs[0]!.id);
    expect(store().tabs).toEqual([]);
  });

  it('keeps a tab with another pane when one of its sessions is removed', async () => {
    await openLocal();
    store().splitFocusedPane('vertical');
    await store().bindLocalToPane(store().tabs[0]!.id, store().tabs[0]!.focusedPaneId);
    store().removeSession('l1');
    expect(store().tabs).toHaveLength(1);
    expect(panesOf(store().tabs[0]!).map((pane) => [pane.sessionId, pane.status])).toEqual([
      [null, 'disconnected'],
      ['l2', 'connected'],
    ]);
  });
});

describe('tabs for hosts', () => {
  it('activates the existing tab of a host whose session is live instead of connecting again', async () => {
    const core = installFakeCore({ ssh_connect: () => connected() });
    await store().openTabForHost(keyRequest);
    const again = await store().openTabForHost(keyRequest);
    expect(again.id).toBe('s1');
    expect(core.calls('ssh_connect')).toHaveLength(1);
    expect(store().tabs).toHaveLength(1);
  });

  it('connects the ended session of an existing tab again with the new request', async () => {
    const core = installFakeCore({ ssh_connect: () => connected() });
    const withPassword = { ...keyRequest, authMethod: 'password' as const, privateKey: undefined, password: ' secret ' };
    await store().openTabForHost(withPassword);
    store().applySessionStatus('s1', 'disconnected', 'network');
    await store().openTabForHost(withPassword);
    expect(core.calls('ssh_connect')[1]?.request).toMatchObject({ password: ' secret ' });
    expect(store().tabs).toHaveLength(1);
    expect(paneOf('s2')?.request).not.toHaveProperty('password');
  });

  it('keeps the failure of a connect as the last error', async () => {
    installFakeCore({
      ssh_connect: () => {
        throw coreError('AUTH', 'Authentication failed.');
      },
    });
    await expect(store().openTabForHost(keyRequest)).rejects.toMatchObject({ message: 'Authentication failed.' });
    expect(store().lastError).toBe('Authentication failed.');
    expect(store().tabs).toEqual([]);
  });

  it('refreshing from the core leaves local panes alone and empties SSH panes whose session is gone', async () => {
    let listed: SessionInfo[] = [];
    installFakeCore({
      ssh_connect: () => connected(),
      local_pty_open: () => ({ id: 'l1', status: 'running' }),
      sessions_list: () => listed,
    });
    await store().openTabForHost(keyRequest);
    await store().openLocalTab();
    listed = [];
    await store().refreshFromCore();
    expect(store().tabs.map((tab) => [tab.kind, tab.sessionId, tab.status])).toEqual([
      ['ssh', null, 'disconnected'],
      ['local', 'l1', 'connected'],
    ]);
  });
});

describe('without the desktop bridge', () => {
  it('refuses a local terminal with its own text and opens no tab', async () => {
    await expect(store().openLocalTab()).rejects.toMatchObject({ code: 'PREVIEW', message: 'Local terminals require the desktop bridge.' });
    expect(store().lastError).toBe('Local terminals require the desktop bridge.');
    expect(store().tabs).toEqual([]);
  });
});

describe('after a reload', () => {
  const split = { type: 'split', id: 'sp', direction: 'horizontal', ratio: 0.5, first: { type: 'leaf', id: 'p1' }, second: { type: 'leaf', id: 'p2' } } as const;
  const remembered: StoredTabs = {
    tabs: [
      { sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh' as const, layout: split, paneSessions: { p1: { sessionId: 's-live', kind: 'ssh' as const }, p2: { sessionId: 'l-live', kind: 'local' as const } } },
      { sessionId: 't2', hostId: 'h2', hostLabel: 'db', cols: 80, rows: 24, kind: 'ssh' as const, layout: { type: 'leaf' as const, id: 'p3' }, paneSessions: { p3: { sessionId: 's-gone', kind: 'ssh' as const } } },
    ],
    activeSessionId: 't1',
  };
  const liveCore = (locals: () => unknown = () => [{ id: 'l-live', status: 'running' }, { id: 'l-orphan', status: 'running' }]) =>
    installFakeCore({
      sessions_list: () => [
        { id: 's-live', hostId: 'h1', hostLabel: 'web', status: 'connected' },
        { id: 's-orphan', hostId: 'h9', hostLabel: 'old', status: 'connected' },
      ],
      local_pty_list: locals,
      ssh_disconnect: () => null,
      local_pty_close: () => null,
    });

  it('puts live sessions back in the panes that showed them and closes the ones no pane claims', async () => {
    const core = liveCore();
    store().restoreFromStorage(remembered);
    await store().refreshFromCore((hostId) => ({ ...keyRequest, hostId }));
    const [web, db] = store().tabs;
    expect(panesOf(web!).map((pane) => [pane.kind, pane.sessionId, pane.status])).toEqual([
      ['ssh', 's-live', 'connected'],
      ['local', 'l-live', 'connected'],
    ]);
    expect(panesOf(web!)[0]?.request).toMatchObject({ hostId: 'h1', authMethod: 'key' });
    expect(panesOf(db!).map((pane) => [pane.sessionId, pane.status])).toEqual([[null, 'disconnected']]);
    expect(store().activeSessionId).toBe('s-live');
    expect(Object.keys(store().sessions)).toEqual(['s-live']);
    expect(core.calls('ssh_disconnect')).toEqual([{ sessionId: 's-orphan' }]);
    expect(core.calls('local_pty_close')).toEqual([{ sessionId: 'l-orphan' }]);
  });

  it('links a file or forwards tab again to the session it was opened from', async () => {
    liveCore();
    store().restoreFromStorage(remembered);
    await store().refreshFromCore();
    store().openViewTab('forwards', { hostId: 'h1', hostLabel: 'web' }, 's-live');
    store().openViewTab('sftp', { hostId: 'h1', hostLabel: 'web' }, 's-live');
    // What the page wrote before the reload, read back as the next page reads it.
    const written = parseStoredTabs(JSON.parse(JSON.stringify(serializeTabs(store().tabs, store().activeTabId))));
    resetSessionStore();

    store().restoreFromStorage(written);
    await store().refreshFromCore();
    const linked = store().tabs.filter((tab) => tab.kind === 'forwards' || tab.kind === 'sftp');
    expect(linked.map((tab) => [tab.kind, tab.linkedSessionId])).toEqual([
      ['forwards', 's-live'],
      ['sftp', 's-live'],
    ]);
    store().setActiveTab(linked[0]!.id);
    expect(store().activeSessionId).toBe('s-live');
    expect(store().sessions['s-live']?.status).toBe('connected');
  });

  it('leaves local terminals alone when they cannot be listed', async () => {
    const core = liveCore(() => {
      throw coreError('INTERNAL', 'No list.');
    });
    store().restoreFromStorage(remembered);
    await store().refreshFromCore();
    expect(panesOf(store().tabs[0]!).map((pane) => pane.sessionId)).toEqual(['s-live', null]);
    expect(core.calls('local_pty_close')).toEqual([]);
  });

  it('closes every session when nothing was restored', async () => {
    const core = liveCore();
    await store().refreshFromCore();
    expect(core.calls('ssh_disconnect').map((args) => args.sessionId)).toEqual(['s-live', 's-orphan']);
    expect(core.calls('local_pty_close').map((args) => args.sessionId)).toEqual(['l-live', 'l-orphan']);
  });
});

describe('closing the tabs of a deleted host', () => {
  it('disconnects its sessions, closes its tabs and keeps the panes of other hosts', async () => {
    let id = 0;
    const core = installFakeCore({
      ssh_connect: (args) => ({ id: `s${++id}`, hostId: (args.request as ConnectRequest).hostId, hostLabel: 'x', status: 'connected' }),
      ssh_disconnect: () => null,
    });
    await store().openTabForHost(keyRequest);
    store().openViewTab('sftp', { hostId: 'h1', hostLabel: 'web' }, 's1');
    await store().openTabForHost({ ...keyRequest, hostId: 'h2', hostLabel: 'db' });
    store().splitFocusedPane('horizontal');
    const dbTab = store().tabs[2]!;
    await store().bindSessionToPane(dbTab.id, dbTab.focusedPaneId, keyRequest);
    await store().closeHostTabs('h1');
    expect(core.calls('ssh_disconnect').map((args) => args.sessionId)).toEqual(['s1', 's3']);
    expect(store().tabs.map((tab) => tab.id)).toEqual([dbTab.id]);
    expect(panesOf(store().tabs[0]!).map((pane) => pane.sessionId)).toEqual(['s2', null]);
  });
});

describe('view tabs opened again', () => {
  it.each([
    ['from the session that replaced the linked one follows it', 'forwards', 's2', 's2'],
    ['with no session keeps the linked one', 'forwards', null, 's1'],
    ['from the same session stays linked to it', 'sftp', 's1', 's1'],
  ] as const)('%s', (_case, kind, second, linked) => {
    store().openViewTab(kind, { hostId: 'h1', hostLabel: 'web' }, 's1');
    store().openViewTab(kind, { hostId: 'h1', hostLabel: 'web' }, second);
    expect(store().tabs).toHaveLength(1);
    expect(store().tabs[0]).toMatchObject({ linkedSessionId: linked });
    expect(store().activeSessionId).toBe(linked);
  });
});
