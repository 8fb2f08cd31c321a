import { describe, expect, it } from 'vitest';
import type { WorkspaceSnapshot } from '../lib/records';
import { splitLeaf } from '../sessions/pane-tree';
import { newPane, newTab, withMirror, type Tab } from '../sessions/tab-model';
import { buildSnapshot, conversationIdsOf, snapshotDeployProfile, storedTabsOfSnapshot, survivingConversations, type SnapshotSources } from './workspace-snapshot';

function splitSshTab(): Tab {
  const live = newPane('ssh', { sessionId: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' }, 'p1');
  const tab = newTab('ssh', 'web', live, { id: 't1' });
  const empty = newPane('ssh', {}, 'p2');
  const layout = splitLeaf(tab.layout, 'p1', 'horizontal', { splitId: 'x1', newLeafId: 'p2' })!;
  return withMirror({ ...tab, layout, panes: { ...tab.panes, p2: empty } });
}

const localTab = newTab('local', 'Local', newPane('local', { sessionId: 'l1', hostLabel: 'Local', status: 'connected' }, 'p3'), { id: 't2' });

const sources = (fields: Partial<SnapshotSources> = {}): SnapshotSources => ({
  tabs: [splitSshTab(), localTab],
  activeTabId: 't2',
  activeHostId: null,
  sidebarCollapsed: false,
  aiPanelOpen: true,
  aiPanelWidth: 412.4,
  listedConversationIds: [],
  currentConversationId: null,
  pinnedSnippetIds: ['sn1'],
  memoryEntryIds: ['m1'],
  activeDeployProfileId: null,
  ...fields,
});

describe('building a snapshot', () => {
  it('writes every tab at 80 by 24 with its layout and the sessions its panes show', () => {
    const snapshot = buildSnapshot(sources());
    expect(snapshot).toMatchObject({ version: 1, activeTabId: 't2', aiPanelOpen: true, aiPanelWidth: 412, mcpEnabledServerIds: [], monitoringWidgets: [], deployProfileIds: [] });
    expect(snapshot.tabs.map(({ sessionId, hostId, hostLabel, cols, rows, kind }) => ({ sessionId, hostId, hostLabel, cols, rows, kind }))).toEqual([
      { sessionId: 't1', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh' },
      { sessionId: 't2', hostId: '', hostLabel: 'Local', cols: 80, rows: 24, kind: 'local' },
    ]);
    expect(snapshot.tabs[0]!.layout).toEqual({
      type: 'split',
      id: 'x1',
      direction: 'horizontal',
      ratio: 0.5,
      first: { type: 'leaf', id: 'p1', session: { sessionId: 's1', kind: 'ssh' } },
      second: { type: 'leaf', id: 'p2' },
    });
  });

  it.each<[string, string[], string | null, string[]]>([
    ['no conversation in the core and none open', [], null, []],
    ['none listed but one open', [], 'c9', ['c9']],
    ['the first 20 of those listed', Array.from({ length: 25 }, (_, i) => `c${i}`), 'c24', Array.from({ length: 20 }, (_, i) => `c${i}`)],
  ])('conversation ids: %s', (_why, listed, current, expected) => {
    expect(conversationIdsOf(listed, current)).toEqual(expected);
  });

  it('names the active deploy profile as the workspace profile', () => {
    expect(buildSnapshot(sources({ activeDeployProfileId: 'd1' }))).toMatchObject({ deployProfileIds: ['d1'], activeDeployProfileId: 'd1' });
  });
});

describe('reading a snapshot back', () => {
  it('gives the remembered-tab form with the session of each pane', () => {
    const stored = storedTabsOfSnapshot(buildSnapshot(sources()));
    expect(stored.activeSessionId).toBe('t2');
    expect(stored.tabs.map((tab) => tab.paneSessions)).toEqual([{ p1: { sessionId: 's1', kind: 'ssh' } }, { p3: { sessionId: 'l1', kind: 'local' } }]);
  });

  it('keeps a tab whose layout does not read, with no layout and no sessions', () => {
    const snapshot = { ...buildSnapshot(sources()), tabs: [{ sessionId: 't9', hostId: 'h1', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: 'flat' }] };
    expect(storedTabsOfSnapshot(snapshot).tabs).toEqual([expect.objectContaining({ sessionId: 't9', layout: null, paneSessions: {} })]);
  });

  it.each<[string, Partial<WorkspaceSnapshot>, string | null]>([
    ['the active profile', { activeDeployProfileId: 'd2', deployProfileIds: ['d1'] }, 'd2'],
    ['else the first listed', { activeDeployProfileId: null, deployProfileIds: ['d1', 'd3'] }, 'd1'],
    ['else none', { deployProfileIds: [] }, null],
  ])('deploy profile: %s', (_why, fields, expected) => {
    expect(snapshotDeployProfile({ ...buildSnapshot(sources()), ...fields })).toBe(expected);
  });

  it('keeps as workspace threads only the conversations that still exist', () => {
    expect(survivingConversations(['c1', 'c2', 'c3'], ['c3', 'c1'])).toEqual(['c1', 'c3']);
    expect(survivingConversations(['c1'], [])).toEqual([]);
  });
});
