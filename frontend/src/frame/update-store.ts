import { create } from 'zustand';
import { checkForUpdate, downloadAndInstallUpdate, relaunchApp } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import type { UpdaterEvent } from '../lib/bridge';
import { notify } from './notification-store';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'up-to-date' | 'error';

export const UPDATE_FAILED_MESSAGE = 'The update could not be completed.';

interface UpdateState {
  status: UpdateStatus;
  version: string | null;
  currentVersion: string | null;
  notes: string | null;
  /** 0 to 1; null while the download's size is unknown. */
  progress: number | null;
  error: string | null;
  check: (options?: { announce?: boolean }) => Promise<void>;
  install: (options?: { showProgress?: boolean }) => Promise<void>;
  restart: () => Promise<void>;
}

/** Follows the updater's events: the total size when known, the downloaded share, done. */
export function downloadProgress() {
  let total = 0;
  let downloaded = 0;
  return (event: UpdaterEvent): number | null => {
    if (event.event === 'Started') {
      total = event.data.contentLength ?? 0;
      downloaded = 0;
      return total > 0 ? 0 : null;
    }
    if (event.event === 'Progress') {
      downloaded += event.data.chunkLength;
      return total > 0 ? Math.min(1, downloaded / total) : null;
    }
    return 1;
  };
}

export const useUpdateStore = create<UpdateState>()((set) => ({
  status: 'idle',
  version: null,
  currentVersion: null,
  notes: null,
  progress: null,
  error: null,

  check: async ({ announce = false } = {}) => {
    set({ status: 'checking', error: null });
    try {
      const update = await checkForUpdate();
      if (!update) {
        set({ status: 'up-to-date' });
        return;
      }
      set({ status: 'available', version: update.version, currentVersion: update.currentVersion, notes: update.body });
      if (announce) {
        notify({ title: `Update ${update.version} available`, description: 'Install from Settings or the banner below.', tone: 'info' });
      }
    } catch (error) {
      set({ status: 'error', error: messageOf(error, UPDATE_FAILED_MESSAGE) });
    }
  },

  install: async ({ showProgress = true } = {}) => {
    set({ status: 'downloading', progress: null, error: null });
    try {
      const update = await checkForUpdate();
      if (!update) {
        set({ status: 'up-to-date', progress: null });
        return;
      }
      const follow = downloadProgress();
      await downloadAndInstallUpdate((event) => {
        const progress = follow(event);
        if (showProgress) set({ progress });
      });
      set({ status: 'ready', version: update.version, currentVersion: update.currentVersion, progress: 1 });
    } catch (error) {
      set({ status: 'error', error: messageOf(error, UPDATE_FAILED_MESSAGE), progress: null });
    }
  },

  restart: async () => {
    try {
      await relaunchApp();
    } catch (error) {
      set({ status: 'error', error: messageOf(error, UPDATE_FAILED_MESSAGE) });
    }
  },
}));
