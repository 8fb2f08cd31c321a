// The five things the page keeps between runs, each under its own local-storage key, and how a
// stored value is read back. Whatever does not read counts as absent.
import { readPaneTree, type PaneTree } from '../sessions/pane-tree';
import { readStoredJson, readStoredText, writeStoredJson, writeStoredText } from './local-storage';

export const TABS_STORAGE_KEY = 'korvelt.tabs.v1';
export const HOST_ORG_STORAGE_KEY = 'korvelt.hostOrg.v1';
export const SNIPPET_PINS_STORAGE_KEY = 'korvelt.snippetPins.v1';
export const ONBOARDING_STORAGE_KEY = 'korvelt.onboarding.v1';
export const AI_PANEL_WIDTH_STORAGE_KEY = 'korvelt.aiPanelWidth.v1';

export type TabKind = 'ssh' | 'local' | 'sftp' | 'forwards' | 'deploy';

/** The live session a pane showed, so a reloaded page can find it again. */
export interface StoredPaneSession {
  sessionId: string;
  kind: 'ssh' | 'local';
}

export interface StoredTab {
  sessionId: string;
  hostId: string;
  hostLabel: string;
  cols: number;
  rows: number;
  kind: TabKind;
  /** Null when the stored layout was missing or malformed: the tab gets one new pane. */
  layout: PaneTree | null;
  /** Pane id → the session it held; panes without one are left out. */
  paneSessions: Record<string, StoredPaneSession>;
  /** A file or forwards tab's SSH session it was opened from, found again after a reload. */
  linkedSessionId?: string | null;
}

export interface StoredTabs {
  tabs: StoredTab[];
  activeSessionId: string | null;
}

export type HostSortMode = 'manual' | 'alphabetical' | 'recent';

export interface HostOrg {
  query: string;
  /** Null: all groups; the empty text: ungrouped hosts only; else one group's id. */
  groupId: string | null;
  tag: string | null;
  sortMode: HostSortMode;
}

export const DEFAULT_HOST_ORG: HostOrg = Object.freeze({ query: '', groupId: null, tag: null, sortMode: 'manual' });
export const DEFAULT_AI_PANEL_WIDTH = 380;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const STORED_TAB_KINDS: readonly TabKind[] = ['local', 'sftp', 'forwards', 'deploy'];

function readPaneSessions(value: unknown): Record<string, StoredPaneSession> {
  if (!isRecord(value)) return {};
  const read: Record<string, StoredPaneSession> = {};
  for (const [paneId, entry] of Object.entries(value)) {
    if (!isRecord(entry) || typeof entry.sessionId !== 'string' || entry.sessionId === '') continue;
    if (entry.kind !== 'ssh' && entry.kind !== 'local') continue;
    read[paneId] = { sessionId: entry.sessionId, kind: entry.kind };
  }
  return read;
}

function readStoredTab(value: unknown): StoredTab | null {
  if (!isRecord(value)) return null;
  const { sessionId, hostId, hostLabel, cols, rows, kind, layout, paneSessions, linkedSessionId } = value;
  if (typeof sessionId !== 'string' || typeof hostId !== 'string' || typeof hostLabel !== 'string') return null;
  if (typeof cols !== 'number' || typeof rows !== 'number') return null;
  return {
    sessionId,
    hostId,
    hostLabel,
    cols,
    rows,
    kind: STORED_TAB_KINDS.includes(kind as TabKind) ? (kind as TabKind) : 'ssh',
    layout: readPaneTree(layout),
    paneSessions: readPaneSessions(paneSessions),
    linkedSessionId: typeof linkedSessionId === 'string' && linkedSessionId !== '' ? linkedSessionId : null,
  };
}

export function parseStoredTabs(value: unknown): StoredTabs {
  if (!isRecord(value) || !Array.isArray(value.tabs)) return { tabs: [], activeSessionId: null };
  return {
    tabs: value.tabs.map(readStoredTab).filter((tab): tab is StoredTab => tab !== null),
    activeSessionId: typeof value.activeSessionId === 'string' ? value.activeSessionId : null,
  };
}

export function parseHostOrg(value: unknown): HostOrg {
  if (!isRecord(value)) return { ...DEFAULT_HOST_ORG };
  const textOrNull = (field: unknown) => (typeof field === 'string' ? field : null);
  const sortMode = value.sortMode;
  return {
    query: typeof value.query === 'string' ? value.query : '',
    groupId: textOrNull(value.groupId),
    tag: textOrNull(value.tag),
    sortMode: sortMode === 'alphabetical' || sortMode === 'recent' ? sortMode : 'manual',
  };
}

export function parseSnippetPins(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

/** Any value that reads counts as seen. */
export const parseOnboardingSeen = (value: unknown): boolean => value !== undefined;

export function parseAiPanelWidth(text: string | null): number {
  const match = text === null ? null : /^\d+/.exec(text);
  return match ? Number.parseInt(match[0], 10) : DEFAULT_AI_PANEL_WIDTH;
}

export const readStoredTabs = (): StoredTabs => parseStoredTabs(readStoredJson(TABS_STORAGE_KEY));
export const writeStoredTabs = (value: StoredTabs): void => writeStoredJson(TABS_STORAGE_KEY, value);
export const readHostOrg = (): HostOrg => parseHostOrg(readStoredJson(HOST_ORG_STORAGE_KEY));
export const writeHostOrg = (value: HostOrg): void => writeStoredJson(HOST_ORG_STORAGE_KEY, value);
export const readSnippetPins = (): string[] => parseSnippetPins(readStoredJson(SNIPPET_PINS_STORAGE_KEY));
export const writeSnippetPins = (ids: string[]): void => writeStoredJson(SNIPPET_PINS_STORAGE_KEY, ids);
export const readOnboardingSeen = (): boolean => parseOnboardingSeen(readStoredJson(ONBOARDING_STORAGE_KEY));
export const writeOnboardingSeen = (): void => writeStoredJson(ONBOARDING_STORAGE_KEY, { seen: true });
export const readAiPanelWidth = (): number => parseAiPanelWidth(readStoredText(AI_PANEL_WIDTH_STORAGE_KEY));
export const writeAiPanelWidth = (width: number): void =>
  writeStoredText(AI_PANEL_WIDTH_STORAGE_KEY, String(Math.round(width)));
