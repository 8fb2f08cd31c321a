import { describe, expect, it } from 'vitest';
import type { StoredTab } from '../lib/view-storage';
import { leaf } from './pane-tree';
import {
  dropSessionFromTabs,
  mapLocalStatus,
  newPane,
  newTab,
  panesOf,
  restoreTabs,
  serializeTabs,
  storedPaneSessions,
  stripStatus,
  tabErrorLine,
  toolbarSession,
  withMirror,
} from './tab-model';

const stored = (fields: Partial<StoredTab>): StoredTab => ({
  sessionId: 't1',
  hostId: 'h1',
  hostLabel: 'web',
  cols: 80,
  rows: 24,
  kind: 'ssh',
  layout: null,
  paneSessions: {},
  ...fields,
});

describe('restoreTabs', () => {
  it('rebuilds an SSH tab as empty panes of its layout, disconnected and holding the host', () => {
    const layout = { type: 'split' as const, id: 's', direction: 'vertical' as const, ratio: 0.4, first: leaf('p1'), second: leaf('p2') };
    const [tab] = restoreTabs({ tabs: [stored({ layout })], activeSessionId: null });
    expect(tab).toMatchObject({ id: 't1', kind: 'ssh', title: 'web', focusedPaneId: 'p1', layout });
    expect(panesOf(tab!).map((pane) => [pane.paneId, pane.hostId, pane.sessionId, pane.status, pane.request])).toEqual([
      ['p1', 'h1', null, 'disconnected', null],
      ['p2', 'h1', null, 'disconnected', null],
    ]);
  });

  it.each([
    ['a file tab gets " (SFTP)" and shows connected', stored({ kind: 'sftp' }), 'web (SFTP)', 'connected', 'h1', 'web'],
    ['a forwards tab keeps a label that has the suffix, its pane names the host alone', stored({ kind: 'forwards', hostLabel: 'web (Forwards)' }), 'web (Forwards)', 'connected', 'h1', 'web'],
    ['a deploy tab keeps its host and shows connected', stored({ kind: 'deploy', hostLabel: 'Deploy' }), 'Deploy', 'connected', 'h1', 'Deploy'],
    ['a deploy tab opened without a host holds none', stored({ kind: 'deploy', hostId: '', hostLabel: 'Deploy' }), 'Deploy', 'connected', null, 'Deploy'],
    ['a local tab holds no host', stored({ kind: 'local', hostId: '', hostLabel: 'Local' }), 'Local', 'disconnected', null, 'Local'],
  ])('%s', (_case, entry, title, status, hostId, hostLabel) => {
    const [tab] = restoreTabs({ tabs: [entry], activeSessionId: null });
    expect(tab).toMatchObject({ title, status, hostId, hostLabel });
  });

  it('brings a local shell of an SSH tab back as a local pane after a restart', () => {
    const layout = { type: 'split' as const, id: 's', direction: 'horizontal' as const, ratio: 0.5, first: leaf('p1'), second: leaf('p2') };
    const ssh = newPane('ssh', { hostId: 'h1', hostLabel: 'web', sessionId: 's1', status: 'connected' }, 'p1');
    const local = newPane('local', { hostLabel: 'Local', sessionId: 'l1', status: 'connected' }, 'p2');
    const live = withMirror({ ...newTab('ssh', 'web', ssh, { id: 't1' }), layout, panes: { p1: ssh, p2: local } });
    // Written, then read back by a new start whose core has none of those sessions any more.
    const [tab] = restoreTabs(JSON.parse(JSON.stringify(serializeTabs([live], 't1'))));
    expect(panesOf(tab!).map((pane) => [pane.paneId, pane.kind, pane.hostId, pane.hostLabel, pane.sessionId, pane.status])).toEqual([
      ['p1', 'ssh', 'h1', 'web', null, 'disconnected'],
      ['p2', 'local', null, 'Local', null, 'disconnected'],
    ]);
  });

  it('gives a tab without a stored layout one new pane', () => {
    const [tab] = restoreTabs({ tabs: [stored({})], activeSessionId: null });
    expect(tab && panesOf(tab)).toHaveLength(1);
  });
});

describe('serializeTabs', () => {
  it('writes each tab under its id with its title, kind and layout, and the active tab', () => {
    const tab = newTab('ssh', 'web', newPane('ssh', { hostId: 'h1', sessionId: 's1', status: 'connected' }, 'p1'), { id: 't1' });
    expect(serializeTabs([tab], 't1')).toEqual({
      tabs: [{ sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: leaf('p1'), paneSessions: { p1: { sessionId: 's1', kind: 'ssh' } } }],
      activeSessionId: 't1',
    });
  });
});

describe('dropSessionFromTabs', () => {
  it('drops a one-pane tab that lost its only session and keeps the others', () => {
    const a = newTab('ssh', 'web', newPane('ssh', { sessionId: 's1', status: 'connected' }, 'p1'), { id: 'a' });
    const b = newTab('ssh', 'db', newPane('ssh', { sessionId: 's2', status: 'connected' }, 'p2'), { id: 'b' });
    expect(dropSessionFromTabs([a, b], 's1').tabs.map((tab) => tab.id)).toEqual(['b']);
  });
});

describe('mapLocalStatus', () => {
  it.each([
    ['starting', 'connecting'],
    ['running', 'connected'],
    ['exited', 'disconnected'],
    ['failed', 'failed'],
    ['paused', 'idle'],
    [undefined, 'idle'],
  ])('%s is %s', (status, expected) => {
    expect(mapLocalStatus(status)).toBe(expected);
  });
});

describe('what the strip and the toolbar show of a split tab', () => {
  const twoPanes = (first: Partial<ReturnType<typeof newPane>>, second: Partial<ReturnType<typeof newPane>>, focused = 'p2') => {
    const tab = newTab('ssh', 'web', newPane('ssh', first, 'p1'), { id: 't1' });
    const layout = { type: 'split' as const, id: 'sp', direction: 'horizontal' as const, ratio: 0.5, first: leaf('p1'), second: leaf('p2') };
    return withMirror({ ...tab, layout, panes: { ...tab.panes, p2: newPane('ssh', second, 'p2') }, focusedPaneId: focused });
  };

  it.each([
    ['connected while any pane is', { sessionId: 's1', status: 'connected' }, {}, 'connected'],
    ['busy while a pane connects', { sessionId: 's1', status: 'failed' }, { sessionId: 's2', status: 'authenticating' }, 'authenticating'],
    ['the focused pane otherwise', { sessionId: 's1', status: 'failed' }, { status: 'idle' }, 'idle'],
  ])('the strip status is %s', (_case, first, second, expected) => {
    expect(stripStatus(twoPanes(first, second))).toBe(expected);
  });

  it.each([
    ['the active session', 's2', { sessionId: 's2', status: 'connected' }],
    ['a connected pane when the focused one is empty', null, { sessionId: 's1', status: 'connected' }],
  ])('the toolbar acts on %s', (_case, active, expected) => {
    const tab = twoPanes({ sessionId: 's1', status: 'connected' }, active ? { sessionId: 's2', status: 'connected' } : {});
    expect(toolbarSession(tab, active, {})).toEqual(expected);
  });

  it('the toolbar of a tab without sessions shows the tab status', () => {
    expect(toolbarSession(twoPanes({ status: 'disconnected' }, {}, 'p1'), 'elsewhere', {})).toEqual({ sessionId: null, status: 'disconnected' });
  });

  it.each([
    ['a failed connect of its host first', { byHost: { h1: 'Host unreachable.' }, byTab: { t1: 'Reconnect failed.' }, bySession: { s1: 'Broken pipe.' } }, 'Host unreachable.'],
    ['then a failed action in it', { byHost: { h9: 'Other host.' }, byTab: { t1: 'Reconnect failed.' }, bySession: { s1: 'Broken pipe.' } }, 'Reconnect failed.'],
    ['then an error of one of its sessions', { byHost: {}, byTab: { t2: 'Other tab.' }, bySession: { s1: 'Broken pipe.' } }, 'Broken pipe.'],
    ['nothing of another tab', { byHost: { h9: 'Other host.' }, byTab: { t2: 'Other tab.' }, bySession: { s9: 'Other session.' } }, null],
  ])('the error line shows %s', (_case, errors, expected) => {
    expect(tabErrorLine(twoPanes({ sessionId: 's1', hostId: 'h1', status: 'connected' }, {}), errors)).toBe(expected);
  });
});

describe('storedPaneSessions', () => {
  it('takes the claims of terminal tabs for panes of their layout only', () => {
    const claims = storedPaneSessions({
      tabs: [
        stored({ layout: leaf('p1'), paneSessions: { p1: { sessionId: 's1', kind: 'ssh' }, stale: { sessionId: 's0', kind: 'ssh' } } }),
        stored({ sessionId: 't2', kind: 'sftp', layout: leaf('p2'), paneSessions: { p2: { sessionId: 's2', kind: 'ssh' } } }),
      ],
      activeSessionId: null,
    });
    expect(claims).toEqual({ p1: { sessionId: 's1', kind: 'ssh' } });
  });
});
