import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeStorage } from '../test-support/fake-storage';
import {
  AI_PANEL_WIDTH_STORAGE_KEY,
  HOST_ORG_STORAGE_KEY,
  ONBOARDING_STORAGE_KEY,
  parseAiPanelWidth,
  parseHostOrg,
  parseSnippetPins,
  parseStoredTabs,
  readAiPanelWidth,
  readHostOrg,
  readOnboardingSeen,
  readSnippetPins,
  readStoredTabs,
  SNIPPET_PINS_STORAGE_KEY,
  TABS_STORAGE_KEY,
  writeAiPanelWidth,
  writeOnboardingSeen,
} from './view-storage';

afterEach(() => {
  vi.unstubAllGlobals();
});


const tab = (fields: Record<string, unknown> = {}) => ({
  sessionId: 't1',
  hostId: 'h1',
  hostLabel: 'web',
  cols: 80,
  rows: 24,
  kind: 'ssh',
  layout: { type: 'leaf', id: 'p1' },
  ...fields,
});

describe('the remembered tabs', () => {
  it.each([
    ['not an object', 'tabs', []],
    ['an object without a tabs list', { tabs: 'many' }, []],
    ['an array', [tab()], []],
  ])('read as empty when the value is %s', (_case, value, expected) => {
    expect(parseStoredTabs(value)).toEqual({ tabs: expected, activeSessionId: null });
  });

  it('keeps the good entries and skips one whose cols is text', () => {
    const read = parseStoredTabs({ tabs: [tab(), tab({ sessionId: 't2', cols: '80' }), tab({ sessionId: 't3' })], activeSessionId: 't3' });
    expect(read.tabs.map((t) => t.sessionId)).toEqual(['t1', 't3']);
    expect(read.activeSessionId).toBe('t3');
  });

  it.each([
    ['sessionId is missing', { sessionId: undefined }],
    ['hostId is null', { hostId: null }],
    ['hostLabel is a number', { hostLabel: 7 }],
    ['rows is missing', { rows: undefined }],
  ])('skips an entry whose %s', (_case, fields) => {
    expect(parseStoredTabs({ tabs: [tab(fields)] }).tabs).toEqual([]);
  });

  it.each([
    ['local', 'local'],
    ['sftp', 'sftp'],
    ['forwards', 'forwards'],
    ['deploy', 'deploy'],
    ['ssh', 'ssh'],
    ['telnet', 'ssh'],
    [undefined, 'ssh'],
  ])('reads the kind %s as %s', (kind, expected) => {
    expect(parseStoredTabs({ tabs: [tab({ kind })] }).tabs[0]?.kind).toBe(expected);
  });

  it('replaces a layout that is a bare text with none, so the tab gets one new pane', () => {
    expect(parseStoredTabs({ tabs: [tab({ layout: 'leaf' })] }).tabs[0]?.layout).toBeNull();
  });

  it.each([
    ['absent', undefined, {}],
    ['a list', [{ sessionId: 's1', kind: 'ssh' }], {}],
    [
      'a map with good and bad entries',
      {
        p1: { sessionId: 's1', kind: 'ssh' },
        p2: { sessionId: 'l1', kind: 'local' },
        p3: { sessionId: 's3', kind: 'sftp' },
        p4: { sessionId: '', kind: 'ssh' },
        p5: { sessionId: 5, kind: 'ssh' },
        p6: 's6',
      },
      { p1: { sessionId: 's1', kind: 'ssh' }, p2: { sessionId: 'l1', kind: 'local' } },
    ],
  ])('reads the sessions of the panes when they are %s', (_case, paneSessions, expected) => {
    expect(parseStoredTabs({ tabs: [tab({ paneSessions })] }).tabs[0]?.paneSessions).toEqual(expected);
  });

  it('reads an active id that is not text as null', () => {
    expect(parseStoredTabs({ tabs: [], activeSessionId: 4 }).activeSessionId).toBeNull();
  });
});

describe('the sidebar filter', () => {
  it.each([
    ['a stored value that is no object gives the defaults', 7, { query: '', groupId: null, tag: null, sortMode: 'manual' }],
    ['a sort mode outside the three reads as manual', { query: 'db', sortMode: 'newest' }, { query: 'db', groupId: null, tag: null, sortMode: 'manual' }],
    ['the empty group id stands for the ungrouped hosts', { groupId: '', tag: 'prod', sortMode: 'recent' }, { query: '', groupId: '', tag: 'prod', sortMode: 'recent' }],
    ['a query that is not text reads as empty', { query: 3, sortMode: 'alphabetical' }, { query: '', groupId: null, tag: null, sortMode: 'alphabetical' }],
    ['a group id and tag neither text nor null read as null', { groupId: 4, tag: ['x'] }, { query: '', groupId: null, tag: null, sortMode: 'manual' }],
  ])('%s', (_case, value, expected) => {
    expect(parseHostOrg(value)).toEqual(expected);
  });
});

describe('the pinned snippets', () => {
  it.each([
    ['a list of ids', ['s1', 's2'], ['s1', 's2']],
    ['entries that are not text are dropped', ['s1', 2, null], ['s1']],
    ['an object is no list', { ids: ['s1'] }, []],
  ])('%s', (_case, value, expected) => {
    expect(parseSnippetPins(value)).toEqual(expected);
  });
});

describe('the assistant panel width', () => {
  it.each([
    ['a decimal integer', '420', 420],
    ['the integer at the start of the text', '512px', 512],
    ['text without a number', 'wide', 380],
    ['a negative number', '-40', 380],
    ['nothing stored', null, 380],
  ])('reads %s', (_case, text, expected) => {
    expect(parseAiPanelWidth(text)).toBe(expected);
  });
});

describe('reading each key from storage', () => {
  it('counts bad JSON as absent for every key', () => {
    installFakeStorage({
      [TABS_STORAGE_KEY]: '{"tabs": [',
      [HOST_ORG_STORAGE_KEY]: '{query',
      [SNIPPET_PINS_STORAGE_KEY]: '[s1]',
      [ONBOARDING_STORAGE_KEY]: '{seen: true}',
      [AI_PANEL_WIDTH_STORAGE_KEY]: 'x',
    });
    expect(readStoredTabs()).toEqual({ tabs: [], activeSessionId: null });
    expect(readHostOrg()).toEqual({ query: '', groupId: null, tag: null, sortMode: 'manual' });
    expect(readSnippetPins()).toEqual([]);
    expect(readOnboardingSeen()).toBe(false);
    expect(readAiPanelWidth()).toBe(380);
  });

  it('counts a storage that refuses reads as empty, so the welcome dialog comes back', () => {
    installFakeStorage({ [ONBOARDING_STORAGE_KEY]: '{"seen":true}' }, true);
    expect(readOnboardingSeen()).toBe(false);
    expect(readStoredTabs().tabs).toEqual([]);
    expect(() => writeOnboardingSeen()).not.toThrow();
  });

  it('reads good values and writes the onboarding mark and the width', () => {
    const { store } = installFakeStorage({
      [TABS_STORAGE_KEY]: JSON.stringify({ tabs: [tab()], activeSessionId: 't1' }),
      [ONBOARDING_STORAGE_KEY]: '"any value"',
    });
    expect(readStoredTabs().tabs).toHaveLength(1);
    expect(readOnboardingSeen()).toBe(true);
    writeOnboardingSeen();
    writeAiPanelWidth(401.6);
    expect(store.get(ONBOARDING_STORAGE_KEY)).toBe('{"seen":true}');
    expect(store.get(AI_PANEL_WIDTH_STORAGE_KEY)).toBe('402');
  });
});
