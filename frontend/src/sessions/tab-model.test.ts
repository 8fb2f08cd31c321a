import { describe, expect, it } from 'vitest';
import type { StoredTab } from '../lib/view-storage';
import { leaf } from './pane-tree';
import { dropSessionFromTabs, mapLocalStatus, newPane, newTab, panesOf, restoreTabs, serializeTabs } from './tab-model';

const stored = (fields: Partial<StoredTab>): StoredTab => ({
  sessionId: 't1',
  hostId: 'h1',
  hostLabel: 'web',
  cols: 80,
  rows: 24,
  kind: 'ssh',
  layout: null,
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
    ['a file tab gets " (SFTP)" and shows connected', stored({ kind: 'sftp' }), 'web (SFTP)', 'connected', 'h1'],
    ['a forwards tab keeps a label that has the suffix', stored({ kind: 'forwards', hostLabel: 'web (Forwards)' }), 'web (Forwards)', 'connected', 'h1'],
    ['a local tab holds no host', stored({ kind: 'local', hostId: '', hostLabel: 'Local' }), 'Local', 'disconnected', null],
  ])('%s', (_case, entry, title, status, hostId) => {
    const [tab] = restoreTabs({ tabs: [entry], activeSessionId: null });
    expect(tab).toMatchObject({ title, status, hostId });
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
      tabs: [{ sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: leaf('p1') }],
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
