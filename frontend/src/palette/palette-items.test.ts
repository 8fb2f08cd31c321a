import { describe, expect, it } from 'vitest';
import { aGroup, aHost, aSnippet } from '../test-support/records';
import { actionItem, hostItem, paletteRows, searchPalette, snippetItem } from './palette-items';

const groups = [aGroup({ id: 'g1', name: 'Production' })];
const items = [
  actionItem({ id: 'new-host', label: 'New host', shortcut: 'new-host' }),
  actionItem({ id: 'open-settings', label: 'Open settings', shortcut: 'settings' }),
  hostItem(aHost({ id: 'h1', label: 'web', address: '10.0.0.5', username: 'ops', groupId: 'g1', tags: ['nginx'] }), groups),
  hostItem(aHost({ id: 'h2', label: 'db', address: 'db.internal', username: 'pg', groupId: 'gone', port: 2222 }), groups),
  snippetItem(aSnippet({ id: 's1', name: 'Disk usage', command: 'df -h\necho done', tags: ['ops'] })),
];

describe('palette items', () => {
  it.each([
    [2, 'web', 'ops@10.0.0.5:22 · Production'],
    [3, 'db', 'pg@db.internal:2222 · Group'],
    [4, 'Disk usage', 'df -h'],
  ])('item %i reads %s with %s', (index, label, detail) => {
    expect(items[index]).toMatchObject({ label, detail });
  });

  it('names a host without a group "Ungrouped"', () => {
    expect(hostItem(aHost({ groupId: null }), groups).detail).toContain('· Ungrouped');
  });
});

describe('palette search', () => {
  const keys = (search: string) => searchPalette(items, search).map((item) => item.key);
  it.each([
    ['', ['action:new-host', 'action:open-settings', 'host:h1', 'host:h2', 'snippet:s1']],
    ['nginx', ['host:h1']],
    ['production', ['host:h1']],
    ['settings', ['action:open-settings']],
    ['df', ['snippet:s1']],
    ['zzzz', []],
  ])('%j keeps %j', (search, expected) => {
    expect(keys(search)).toEqual(expected);
  });

  it('puts the group of the best match first', () => {
    expect(keys('disk')[0]).toBe('snippet:s1');
  });

  it('puts a heading before each group that has items', () => {
    const rows = paletteRows(searchPalette(items, 'o'));
    expect(rows.filter((row) => row.type === 'heading')).toHaveLength(3);
    const indexes = rows.flatMap((row) => (row.type === 'item' ? [row.index] : []));
    expect(indexes).toEqual(indexes.map((_, i) => i));
  });
});
