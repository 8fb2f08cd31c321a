import { create } from 'zustand';
import { isDesktopShell } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import { filesDelete, filesList, filesMkdir, filesTransfer } from '../lib/file-commands';
import { recallPassword, rememberPassword } from '../connection/password-memory';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import {
  CHOOSE_SERVER_MESSAGE,
  checkedItems,
  chooseEndpoint,
  copiedMessage,
  endpointOf,
  listingBlocker,
  localPane,
  parentPath,
  toggleChecked,
  type EndpointChoice,
  type FilePaneState,
} from './file-pane';

export type Side = 'left' | 'right';

export const LIST_FAILED_MESSAGE = 'Could not open that folder.';
export const MKDIR_FAILED_MESSAGE = 'Could not create the folder.';
export const DELETE_FAILED_MESSAGE = 'Could not delete those items.';
export const COPY_FAILED_MESSAGE = 'The copy failed.';
export const NOTHING_CHECKED_MESSAGE = 'Check the files or folders you want to copy.';

/** The two panes of one file tab and the copy rail between them. */
export interface FileBrowserState {
  hostId: string | null;
  left: FilePaneState;
  right: FilePaneState;
  copying: boolean;
  copyError: string | null;
  copyMessage: string | null;
}

type FtpField = 'address' | 'port' | 'username' | 'ftpPassword';

interface FileBrowserStore {
  browsers: Record<string, FileBrowserState>;
  /** Sets up a tab's browser (or starts its right pane again on a changed host) and lists both panes. */
  open: (tabId: string, hostId: string | null) => void;
  drop: (tabId: string) => void;
  choose: (tabId: string, side: Side, choice: EndpointChoice) => void;
  setPathDraft: (tabId: string, side: Side, text: string) => void;
  goToDraft: (tabId: string, side: Side) => void;
  goTo: (tabId: string, side: Side, path: string) => void;
  goUp: (tabId: string, side: Side) => void;
  refresh: (tabId: string, side: Side) => void;
  setPassword: (tabId: string, side: Side, password: string) => void;
  setFtpField: (tabId: string, side: Side, field: FtpField, value: string) => void;
  connectFtp: (tabId: string, side: Side) => void;
  toggle: (tabId: string, side: Side, path: string) => void;
  toggleAll: (tabId: string, side: Side) => void;
  setFolderName: (tabId: string, side: Side, name: string) => void;
  createFolder: (tabId: string, side: Side) => Promise<void>;
  askDelete: (tabId: string, side: Side, asking: boolean) => void;
  deleteChecked: (tabId: string, side: Side) => Promise<void>;
  copy: (tabId: string, from: Side) => Promise<void>;
}

const other = (side: Side): Side => (side === 'left' ? 'right' : 'left');

function startBrowser(hostId: string | null): FileBrowserState {
  const right = hostId ? chooseEndpoint(localPane(), { protocol: 'sftp', hostId }, recallPassword(hostId) ?? '') : localPane();
  return { hostId, left: localPane(), right, copying: false, copyError: null, copyMessage: null };
}

export const useFileBrowserStore = create<FileBrowserStore>()((set, get) => {
  // Each pane's latest listing; an answer to an older one is not shown.
  const loads = new Map<string, number>();
  const loadKey = (tabId: string, side: Side) => `${tabId}:${side}`;

  const paneOf = (tabId: string, side: Side): FilePaneState | undefined => get().browsers[tabId]?.[side];

  const patch = (tabId: string, side: Side, change: Partial<FilePaneState> | ((pane: FilePaneState) => Partial<FilePaneState>)) => {
    const browser = get().browsers[tabId];
    if (!browser) return;
    const pane = browser[side];
    const next = { ...pane, ...(typeof change === 'function' ? change(pane) : change) };
    set((state) => ({ browsers: { ...state.browsers, [tabId]: { ...browser, [side]: next } } }));
  };

  const patchBrowser = (tabId: string, change: Partial<FileBrowserState>) => {
    const browser = get().browsers[tabId];
    if (browser) set((state) => ({ browsers: { ...state.browsers, [tabId]: { ...browser, ...change } } }));
  };

  const remembered = (pane: FilePaneState) => (pane.protocol === 'sftp' && pane.hostId ? recallPassword(pane.hostId) : undefined);

  const load = async (tabId: string, side: Side) => {
    const pane = paneOf(tabId, side);
    if (!pane) return;
    const key = loadKey(tabId, side);
    const ticket = (loads.get(key) ?? 0) + 1;
    loads.set(key, ticket);
    if (!isDesktopShell()) return patch(tabId, side, { entries: [], error: null, busy: false });
    const blocker = listingBlocker(pane, useHostStore.getState().hosts, remembered(pane));
    if (blocker) return patch(tabId, side, { entries: [], error: blocker.message, busy: false, truncated: false });

    patch(tabId, side, { busy: true, error: null });
    const endpoint = endpointOf(pane, remembered(pane));
    try {
      const listing = await filesList(endpoint);
      if (loads.get(key) !== ticket) return;
      patch(tabId, side, (current) => ({
        entries: listing.entries,
        truncated: listing.truncated,
        selected: [],
        confirmDelete: false,
        busy: false,
        // The core's real folder (the default one, a link followed) replaces the asked one without a new listing.
        ...(listing.path !== current.path ? { path: listing.path, pathDraft: listing.path } : {}),
      }));
      const typed = pane.password.trim();
      if (pane.protocol === 'sftp' && pane.hostId && typed !== '') rememberPassword(pane.hostId, typed);
    } catch (error) {
      if (loads.get(key) !== ticket) return;
      patch(tabId, side, { entries: [], truncated: false, busy: false, error: messageOf(error, LIST_FAILED_MESSAGE) });
    }
  };

  const moveTo = (tabId: string, side: Side, path: string) => {
    patch(tabId, side, { path, pathDraft: path, confirmDelete: false });
    void load(tabId, side);
  };

  return {
    browsers: {},

    open: (tabId, hostId) => {
      const existing = get().browsers[tabId];
      if (existing && existing.hostId === hostId) return;
      const fresh = startBrowser(hostId);
      const browser = existing
        ? {
            ...existing,
            hostId,
            right: {
              ...fresh.right,
              address: existing.right.address,
              port: existing.right.port,
              username: existing.right.username,
              ftpPassword: existing.right.ftpPassword,
            },
          }
        : fresh;
      set((state) => ({ browsers: { ...state.browsers, [tabId]: browser } }));
      if (!existing) void load(tabId, 'left');
      void load(tabId, 'right');
    },

    drop: (tabId) => {
      if (!get().browsers[tabId]) return;
      loads.delete(loadKey(tabId, 'left'));
      loads.delete(loadKey(tabId, 'right'));
      set((state) => {
        const browsers = { ...state.browsers };
        delete browsers[tabId];
        return { browsers };
      });
    },

    choose: (tabId, side, choice) => {
      const pane = paneOf(tabId, side);
      if (!pane) return;
      const password = choice.protocol === 'sftp' ? (recallPassword(choice.hostId) ?? '') : '';
      patch(tabId, side, chooseEndpoint(pane, choice, password));
      void load(tabId, side);
    },

    setPathDraft: (tabId, side, pathDraft) => patch(tabId, side, { pathDraft }),

    goToDraft: (tabId, side) => {
      const pane = paneOf(tabId, side);
      if (!pane) return;
      const typed = pane.pathDraft.trim();
      if (typed === pane.path) return void load(tabId, side);
      moveTo(tabId, side, typed);
    },

    goTo: (tabId, side, path) => moveTo(tabId, side, path),

    goUp: (tabId, side) => {
      const pane = paneOf(tabId, side);
      if (pane) moveTo(tabId, side, parentPath(pane.path));
    },

    refresh: (tabId, side) => void load(tabId, side),

    setPassword: (tabId, side, password) => patch(tabId, side, { password }),

    setFtpField: (tabId, side, field, value) => {
      const pane = paneOf(tabId, side);
      if (!pane) return;
      patch(tabId, side, { [field]: value, connected: false });
      if (pane.connected) void load(tabId, side);
    },

    connectFtp: (tabId, side) => {
      const pane = paneOf(tabId, side);
      if (!pane) return;
      const path = pane.pathDraft.trim() === '' ? '/' : pane.pathDraft.trim();
      patch(tabId, side, { connected: true, path, pathDraft: path });
      void load(tabId, side);
    },

    toggle: (tabId, side, path) => patch(tabId, side, (pane) => ({ selected: toggleChecked(pane.selected, path) })),

    toggleAll: (tabId, side) =>
      patch(tabId, side, (pane) => ({
        selected: checkedItems(pane).length === pane.entries.length ? [] : pane.entries.map((entry) => entry.path),
      })),

    setFolderName: (tabId, side, folderName) => patch(tabId, side, { folderName }),

    createFolder: async (tabId, side) => {
      const pane = paneOf(tabId, side);
      const name = pane?.folderName.trim() ?? '';
      if (!pane || name === '' || pane.busy) return;
      patch(tabId, side, { busy: true, error: null });
      patchBrowser(tabId, { copyMessage: null, copyError: null });
      try {
        await filesMkdir(endpointOf(pane, remembered(pane)), name);
        patch(tabId, side, { folderName: '', busy: false });
        await load(tabId, side);
      } catch (error) {
        patch(tabId, side, { busy: false, error: messageOf(error, MKDIR_FAILED_MESSAGE) });
      }
    },

    askDelete: (tabId, side, confirmDelete) => patch(tabId, side, { confirmDelete }),

    deleteChecked: async (tabId, side) => {
      const pane = paneOf(tabId, side);
      if (!pane) return;
      const items = checkedItems(pane);
      if (items.length === 0) return patch(tabId, side, { confirmDelete: false });
      patch(tabId, side, { busy: true, error: null, confirmDelete: false });
      patchBrowser(tabId, { copyMessage: null, copyError: null });
      try {
        await filesDelete(endpointOf(pane, remembered(pane)), items);
        // Busy until the new listing is in, so the keyboard goes back to a list without the deleted rows.
        await load(tabId, side);
      } catch (error) {
        patch(tabId, side, { busy: false, error: messageOf(error, DELETE_FAILED_MESSAGE) });
      }
    },

    copy: async (tabId, from) => {
      const browser = get().browsers[tabId];
      if (!browser || browser.copying) return;
      const source = browser[from];
      const destination = browser[other(from)];
      const items = checkedItems(source);
      if (items.length === 0) return patchBrowser(tabId, { copyError: NOTHING_CHECKED_MESSAGE, copyMessage: null });
      patchBrowser(tabId, { copying: true, copyError: null, copyMessage: null });
      try {
        const summary = await filesTransfer(endpointOf(source, remembered(source)), items, endpointOf(destination, remembered(destination)));
        patchBrowser(tabId, { copying: false, copyMessage: copiedMessage(summary) });
        await Promise.all([load(tabId, 'left'), load(tabId, 'right')]);
      } catch (error) {
        patchBrowser(tabId, { copying: false, copyError: messageOf(error, COPY_FAILED_MESSAGE) });
      }
    },
  };
});

// A closed file tab takes its panes along, the FTP password with them.
useSessionStore.subscribe((state, previous) => {
  if (state.tabs === previous.tabs) return;
  const open = new Set(state.tabs.map((tab) => tab.id));
  for (const tabId of Object.keys(useFileBrowserStore.getState().browsers)) if (!open.has(tabId)) useFileBrowserStore.getState().drop(tabId);
});

// A tab opened before the saved servers have loaded (a reload restores it at once) lists its
// server when they arrive, instead of asking for a server the pane already names.
useHostStore.subscribe((state, previous) => {
  if (state.hosts === previous.hosts) return;
  const { browsers, refresh } = useFileBrowserStore.getState();
  for (const [tabId, browser] of Object.entries(browsers)) {
    for (const side of ['left', 'right'] as const) {
      const pane = browser[side];
      if (pane.error === CHOOSE_SERVER_MESSAGE && state.hosts.some((host) => host.id === pane.hostId)) refresh(tabId, side);
    }
  }
});
