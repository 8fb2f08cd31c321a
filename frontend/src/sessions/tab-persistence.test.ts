import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TABS_STORAGE_KEY } from '../lib/view-storage';
import { useViewStateStore } from '../stores/view-state-store';
import { installFakeStorage } from '../test-support/fake-storage';
import { resetSessionStore, useSessionStore } from './session-store';
import { restoreAndPersistTabs } from './tab-persistence';

const remembered = JSON.stringify({
  tabs: [
    { sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: 'leaf' },
    { sessionId: 't2', hostId: 'h2', hostLabel: 'db', cols: 80, rows: 24, kind: 'sftp' },
  ],
  activeSessionId: 't2',
});

let stop: () => void = () => {};

beforeEach(() => resetSessionStore());
afterEach(() => {
  stop();
  resetSessionStore();
  vi.unstubAllGlobals();
});

describe('the remembered tab list', () => {
  it('rebuilds the tabs at start without connecting and makes the active tab host the active host', () => {
    installFakeStorage({ [TABS_STORAGE_KEY]: remembered });
    stop = restoreAndPersistTabs(true);
    const { tabs, activeTabId, activeSessionId } = useSessionStore.getState();
    expect(tabs.map((tab) => [tab.id, tab.title, tab.status])).toEqual([
      ['t1', 'web', 'disconnected'],
      ['t2', 'db (SFTP)', 'connected'],
    ]);
    expect(activeTabId).toBe('t2');
    expect(activeSessionId).toBeNull();
    expect(useViewStateStore.getState().activeHostId).toBe('h2');
  });

  it('with restoring off rebuilds nothing and replaces the stored list with the live, empty one', () => {
    const { store } = installFakeStorage({ [TABS_STORAGE_KEY]: remembered });
    stop = restoreAndPersistTabs(false);
    expect(useSessionStore.getState().tabs).toEqual([]);
    expect(JSON.parse(store.get(TABS_STORAGE_KEY) ?? '')).toEqual({ tabs: [], activeSessionId: null });
  });

  it('writes the list again when the active tab changes and drops a closed tab', () => {
    const { store } = installFakeStorage({ [TABS_STORAGE_KEY]: remembered });
    stop = restoreAndPersistTabs(true);
    useSessionStore.getState().setActiveTab('t1');
    expect(JSON.parse(store.get(TABS_STORAGE_KEY) ?? '').activeSessionId).toBe('t1');
    useSessionStore.getState().closeTab('t2');
    expect(JSON.parse(store.get(TABS_STORAGE_KEY) ?? '').tabs.map((tab: { sessionId: string }) => tab.sessionId)).toEqual(['t1']);
  });
});

describe('view tabs', () => {
  it('opening Files twice for the same host activates the existing file tab', () => {
    const { openViewTab } = useSessionStore.getState();
    openViewTab('sftp', { hostId: 'h1', hostLabel: 'web' }, 's1');
    openViewTab('forwards', { hostId: 'h1', hostLabel: 'web' }, 's1');
    openViewTab('sftp', { hostId: 'h1', hostLabel: 'web' }, 's1');
    const { tabs, activeTabId, activeSessionId } = useSessionStore.getState();
    expect(tabs.map((tab) => tab.title)).toEqual(['web (SFTP)', 'web (Forwards)']);
    expect(activeTabId).toBe(tabs[0]?.id);
    expect(activeSessionId).toBe('s1');
  });
});
