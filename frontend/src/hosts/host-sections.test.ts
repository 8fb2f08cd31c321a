import { describe, expect, it } from 'vitest';
import { DEFAULT_HOST_ORG, type HostOrg } from '../lib/view-storage';
import { aGroup, aHost } from '../test-support/records';
import { allTags, hostSections, matchCountLabel, nextSortMode } from './host-sections';

const groups = [aGroup({ id: 'prod', name: 'Production', sortOrder: 1 }), aGroup({ id: 'lab', name: 'Lab', sortOrder: 0 })];
const hosts = [
  aHost({ id: 'web', label: 'web', groupId: 'prod', tags: ['nginx', 'prod'], sortOrder: 2, lastUsedAt: 300 }),
  aHost({ id: 'db', label: 'db', groupId: 'prod', tags: ['prod'], notes: 'Postgres primary', sortOrder: 1, lastUsedAt: 100 }),
  aHost({ id: 'pi', label: 'pi', groupId: null, address: '10.0.0.7', sortOrder: 0 }),
  aHost({ id: 'nas', label: 'nas', groupId: 'gone', sortOrder: 3 }),
];

const org = (fields: Partial<HostOrg> = {}): HostOrg => ({ ...DEFAULT_HOST_ORG, ...fields });
const shape = (o: HostOrg, h = hosts) => hostSections(h, groups, o).map((s) => [s.title, s.hosts.map((host) => host.id)]);

describe('hostSections', () => {
  it('lists ungrouped hosts first, then every group in its order, empty ones too while nothing is filtered', () => {
    expect(shape(org())).toEqual([
      ['Ungrouped', ['pi', 'nas']],
      ['Lab', []],
      ['Production', ['db', 'web']],
    ]);
  });

  it.each([
    ['"ungrouped" finds every host without a group', org({ query: 'ungrouped' }), [['Ungrouped', ['pi']]]],
    ['the search looks into notes, lower-cased', org({ query: '  POSTGRES ' }), [['Production', ['db']]]],
    ['the search looks into addresses', org({ query: '10.0.0' }), [['Ungrouped', ['pi']]]],
    ['a group filter hides the other groups', org({ groupId: 'prod' }), [['Production', ['db', 'web']]]],
    ['the ungrouped filter keeps hosts without a group', org({ groupId: '' }), [['Ungrouped', ['pi']]]],
    ['a tag filter keeps the hosts carrying it', org({ tag: 'nginx' }), [['Production', ['web']]]],
    ['a tag no host carries leaves nothing', org({ tag: 'retired' }), []],
    ['an empty group is hidden under a filter', org({ groupId: 'lab' }), []],
  ] as const)('%s', (_case, filter, expected) => {
    expect(shape(filter)).toEqual(expected);
  });

  it.each([
    ['A–Z sorts hosts by label and groups by name', 'alphabetical', [['Ungrouped', ['nas', 'pi']], ['Lab', []], ['Production', ['db', 'web']]]],
    ['Recent puts used hosts first, the never-used in label order after them', 'recent', [['Ungrouped', ['nas', 'pi']], ['Lab', []], ['Production', ['web', 'db']]]],
    ['Manual follows the sort order', 'manual', [['Ungrouped', ['pi', 'nas']], ['Lab', []], ['Production', ['db', 'web']]]],
  ] as const)('%s', (_case, sortMode, expected) => {
    expect(shape(org({ sortMode }))).toEqual(expected);
  });

  it('in recent order puts two never-used hosts after every used one, by label', () => {
    const mixed = [
      aHost({ id: 'z', label: 'zeta', lastUsedAt: null }),
      aHost({ id: 'a', label: 'alpha', lastUsedAt: null }),
      aHost({ id: 'u', label: 'used', lastUsedAt: 5 }),
    ];
    expect(shape(org({ sortMode: 'recent' }), mixed)).toEqual([['Ungrouped', ['u', 'a', 'z']], ['Lab', []], ['Production', []]]);
  });
});

describe('sidebar texts', () => {
  it('cycles the sort mode manual, A–Z, recent', () => {
    expect([nextSortMode('manual'), nextSortMode('alphabetical'), nextSortMode('recent')]).toEqual(['alphabetical', 'recent', 'manual']);
  });

  it.each([
    [0, '0 matches'],
    [1, '1 match'],
    [2, '2 matches'],
  ])('counts %i shown hosts as "%s"', (count, text) => {
    expect(matchCountLabel(count)).toBe(text);
  });

  it('offers every tag once, in collation order', () => {
    expect(allTags(hosts)).toEqual(['nginx', 'prod']);
  });
});
