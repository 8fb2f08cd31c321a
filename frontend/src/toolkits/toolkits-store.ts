import { create } from 'zustand';
import { useAssistantStore } from '../assistant/assistant-store';
import { messageOf } from '../lib/command-error';
import { useSnippetStore } from '../snippets/snippet-store';
import {
  marketplaceCatalogList,
  marketplaceInstall,
  marketplaceInstallsList,
  toolkitLoad,
  toolkitLoadSample,
  toolkitManifestPreview,
  toolkitsList,
  toolkitUnload,
  type InstalledToolkit,
  type MarketplaceCatalogEntry,
  type MarketplaceInstall,
  type ToolkitManifest,
} from './toolkit-commands';
import { installedMessage, loadedMessage, loadedSampleMessage } from './toolkit-texts';

export const TOOLKIT_TEXTS = {
  catalogFailed: 'Could not load marketplace catalog.',
  installFailed: 'Could not install toolkit.',
  listFailed: 'Could not list toolkits.',
  invalidPath: 'Invalid toolkit path.',
  loadFailed: 'Could not load toolkit.',
  sampleFailed: 'Could not load sample toolkit.',
  unloadFailed: 'Could not unload toolkit.',
  unloaded: 'Toolkit unloaded.',
} as const;

interface ToolkitsStore {
  catalog: MarketplaceCatalogEntry[];
  /** A catalog has been read since the panels opened, so an empty one means there is nothing. */
  catalogLoaded: boolean;
  installs: MarketplaceInstall[];
  /** The catalog entry being installed; every install button waits for it. */
  installingId: string | null;
  marketplaceMessage: string | null;
  toolkits: InstalledToolkit[];
  preview: ToolkitManifest | null;
  /** A load, preview or unload of the local panel is running. */
  localBusy: boolean;
  localMessage: string | null;
  /** The panels open: forget the messages and preview of an earlier opening, read both lists. */
  open: () => Promise<void>;
  loadMarketplace: () => Promise<void>;
  install: (entry: MarketplaceCatalogEntry) => Promise<void>;
  loadToolkits: () => Promise<void>;
  previewManifest: (path: string) => Promise<void>;
  loadFolder: (path: string) => Promise<void>;
  loadSample: () => Promise<void>;
  unload: (id: string) => Promise<void>;
}

// What installed toolkits bring in lives elsewhere: the snippet list and the assistant's prompts.
async function refreshContributions(): Promise<void> {
  await Promise.all([useSnippetStore.getState().refresh(), useAssistantStore.getState().loadToolkitPrompts()]);
}

export const useToolkitsStore = create<ToolkitsStore>()((set, get) => {
  const runLocal = async (action: () => Promise<void>, failure: (error: unknown) => Partial<ToolkitsStore>) => {
    if (get().localBusy) return;
    set({ localBusy: true });
    try {
      await action();
    } catch (error) {
      set(failure(error));
    } finally {
      set({ localBusy: false });
    }
  };

  // After a change of what is installed: the message, then what the change brought in or took away.
  const afterChange = async (message: string) => {
    set({ localMessage: message });
    await refreshContributions();
    await get().loadToolkits();
  };

  return {
    catalog: [],
    catalogLoaded: false,
    installs: [],
    installingId: null,
    marketplaceMessage: null,
    toolkits: [],
    preview: null,
    localBusy: false,
    localMessage: null,

    open: async () => {
      set({ catalogLoaded: false, marketplaceMessage: null, preview: null, localMessage: null });
      await Promise.all([get().loadMarketplace(), get().loadToolkits()]);
    },

    loadMarketplace: async () => {
      try {
        const [catalog, installs] = await Promise.all([marketplaceCatalogList(), marketplaceInstallsList()]);
        set({ catalog, installs, catalogLoaded: true });
      } catch (error) {
        set({ marketplaceMessage: messageOf(error, TOOLKIT_TEXTS.catalogFailed) });
      }
    },

    install: async (entry) => {
      if (get().installingId !== null) return;
      set({ installingId: entry.id });
      try {
        const toolkit = await marketplaceInstall(entry.id);
        await refreshContributions();
        set({ marketplaceMessage: installedMessage(toolkit) });
        await Promise.all([get().loadMarketplace(), get().loadToolkits()]);
      } catch (error) {
        set({ marketplaceMessage: messageOf(error, TOOLKIT_TEXTS.installFailed) });
      } finally {
        set({ installingId: null });
      }
    },

    loadToolkits: async () => {
      try {
        set({ toolkits: await toolkitsList() });
      } catch (error) {
        set({ localMessage: messageOf(error, TOOLKIT_TEXTS.listFailed) });
      }
    },

    previewManifest: (path) =>
      runLocal(
        async () => {
          const preview = await toolkitManifestPreview(path.trim());
          set({ preview, localMessage: null });
        },
        // The preview judges the path as a whole; Load gives the core's own reason.
        () => ({ preview: null, localMessage: TOOLKIT_TEXTS.invalidPath }),
      ),

    loadFolder: (path) =>
      runLocal(
        async () => {
          const toolkit = await toolkitLoad(path.trim());
          set({ preview: null });
          await afterChange(loadedMessage(toolkit));
        },
        (error) => ({ localMessage: messageOf(error, TOOLKIT_TEXTS.loadFailed) }),
      ),

    loadSample: () =>
      runLocal(
        async () => afterChange(loadedSampleMessage(await toolkitLoadSample())),
        (error) => ({ localMessage: messageOf(error, TOOLKIT_TEXTS.sampleFailed) }),
      ),

    unload: (id) =>
      runLocal(
        async () => {
          await toolkitUnload(id);
          await afterChange(TOOLKIT_TEXTS.unloaded);
        },
        (error) => ({ localMessage: messageOf(error, TOOLKIT_TEXTS.unloadFailed) }),
      ),
  };
});
