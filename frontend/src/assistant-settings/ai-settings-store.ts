import { create } from 'zustand';
import { useAssistantStore } from '../assistant/assistant-store';
import { aiProviderClearKey, aiProviderListModels, aiProviderSetKey, aiProviderTest, aiSettingsGet, aiSettingsUpdate, aiStatus } from '../lib/ai-commands';
import type { AiSettings } from '../lib/ai-records';
import { messageOf } from '../lib/command-error';
import { countText } from '../lib/count-text';
import {
  buildSettingsUpdate,
  draftOfSettings,
  hasStoredKey,
  isCloudProvider,
  KEYED_PROVIDERS,
  knownModelsOf,
  providerDefaultModel,
  providerLabel,
  SELF_HOSTED_PROVIDER,
  SETTINGS_NOT_LOADED,
  withModelsChosen,
  withProviderModels,
  type AiSettingsDraft,
  type KnownModels,
} from './ai-settings-rules';

// The state of the Korvelt AI settings section. The loaded settings and the provider status
// are the assistant store's, so the panel follows every save at once; this store holds the
// draft, the model lists fetched since, the typed keys (until they are stored) and the
// section's one message line.

export const AI_SETTINGS_TEXTS = {
  saved: 'Korvelt AI settings saved.',
  saveFailed: 'Could not save AI settings.',
  testFailed: 'Test failed.',
  clearFailed: 'Could not clear key.',
  clearTokenFailed: 'Could not clear token.',
  tokenRemoved: 'Self-hosted token removed.',
  modelsFailed: 'Could not load models.',
  baseUrlFirst: 'Enter an OpenAI-compatible base URL first (include /v1).',
  baseUrlWhere: 'Enter the server\'s Base URL under Advanced AI settings → Self-hosted (OpenAI-compatible), then refresh.',
} as const;

interface AiSettingsSectionData {
  /** Null until edited: the section then shows the loaded settings. */
  draft: AiSettingsDraft | null;
  fetchedModels: KnownModels;
  typedKeys: Record<string, string>;
  busy: boolean;
  message: string | null;
}

interface AiSettingsSectionActions {
  /** A fresh start for each opening of the settings dialog: the loaded settings, no typed keys. */
  reset: () => void;
  edit: (patch: Partial<AiSettingsDraft>) => void;
  setModeModel: (mode: string, model: string) => void;
  typeKey: (provider: string, key: string) => void;
  chooseProvider: (provider: string) => Promise<void>;
  loadModels: (provider: string, silent?: boolean) => Promise<void>;
  testProvider: (provider: string) => Promise<void>;
  clearKey: (provider: string) => Promise<void>;
  testSelfHosted: () => Promise<void>;
  clearSelfHostedToken: () => Promise<void>;
  /** Called by the dialog's "Save changes"; rejects with the message it shows. */
  save: () => Promise<void>;
}

export type AiSettingsSectionStore = AiSettingsSectionData & AiSettingsSectionActions;

const INITIAL: AiSettingsSectionData = { draft: null, fetchedModels: {}, typedKeys: {}, busy: false, message: null };

const assistant = () => useAssistantStore.getState();

/** The draft as shown: the edited one, else the loaded settings; null while nothing is loaded. */
export function shownDraft(draft: AiSettingsDraft | null, settings: AiSettings | null): AiSettingsDraft | null {
  return draft ?? (settings ? draftOfSettings(settings) : null);
}

export const useAiSettingsStore = create<AiSettingsSectionStore>()((set, get) => {
  const draftNow = (): AiSettingsDraft => {
    const draft = shownDraft(get().draft, assistant().settings);
    if (!draft) throw new Error(SETTINGS_NOT_LOADED);
    return draft;
  };
  const known = () => knownModelsOf(assistant().status, get().fetchedModels);

  const reloadStatus = async () => assistant().setStatus(await aiStatus());
  const reloadSettingsAndStatus = async () => {
    const [settings, status] = await Promise.all([aiSettingsGet(), aiStatus()]);
    assistant().setSettings(settings);
    assistant().setStatus(status);
  };

  /** Saves the draft as it stands and takes the stored settings back into it. */
  const saveSettings = async () => {
    const saved = await aiSettingsUpdate(buildSettingsUpdate(assistant().settings, draftNow()));
    assistant().setSettings(saved);
    set({ draft: draftOfSettings(saved) });
  };

  /** Records a fresh list and lets the models of that provider follow it. */
  const takeModels = (provider: string, models: string[], providerDefault: string | null) =>
    set({
      fetchedModels: withProviderModels(get().fetchedModels, provider, models),
      draft: withModelsChosen(draftNow(), provider, models, providerDefault ?? providerDefaultModel(assistant().status, provider)),
    });

  // Counts the resets: an answer that arrives after the dialog was closed (and maybe opened
  // again) belongs to an opening that is gone and changes nothing.
  let openings = 0;

  /**
   * One button's work: busy meanwhile, its failure on the message line with the fallback text.
   * `live` tells the action whether the opening it started in is still the current one.
   */
  const run = async (action: (live: () => boolean) => Promise<string | null>, fallback: string | null) => {
    const opening = openings;
    const live = () => opening === openings;
    set({ busy: true });
    try {
      const message = await action(live);
      if (message !== null && live()) set({ message });
    } catch (failure) {
      if (fallback !== null && live()) set({ message: messageOf(failure, fallback) });
    } finally {
      if (live()) set({ busy: false });
    }
  };

  return {
    ...INITIAL,

    reset: () => {
      openings += 1;
      set({ ...INITIAL, fetchedModels: get().fetchedModels });
    },

    edit: (patch) => set({ draft: { ...draftNow(), ...patch } }),

    setModeModel: (mode, model) => {
      const draft = draftNow();
      set({ draft: { ...draft, modeModels: { ...draft.modeModels, [mode]: model } } });
    },

    typeKey: (provider, key) => set({ typedKeys: { ...get().typedKeys, [provider]: key } }),

    chooseProvider: async (provider) => {
      const models = known()[provider] ?? [];
      get().edit({ defaultProvider: provider, defaultModel: models[0] ?? '' });
      if (isCloudProvider(provider) && hasStoredKey(assistant().status, provider) && models.length === 0) {
        await get().loadModels(provider, true);
      }
    },

    loadModels: async (provider, silent = false) => {
      const label = providerLabel(assistant().status, provider);
      if (isCloudProvider(provider) && !hasStoredKey(assistant().status, provider)) return;
      if (provider === SELF_HOSTED_PROVIDER && draftNow().openaiCompatibleBaseUrl.trim() === '') {
        if (!silent) set({ message: AI_SETTINGS_TEXTS.baseUrlFirst });
        return;
      }
      await run(async (live) => {
        // The core lists a self-hosted server at the stored address.
        if (provider === SELF_HOSTED_PROVIDER) await saveSettings();
        const models = await aiProviderListModels(provider);
        if (!live()) return null;
        takeModels(provider, models, null);
        await reloadStatus();
        return silent ? null : `${label}: loaded ${countText(models.length, 'model')}.`;
      }, silent ? null : AI_SETTINGS_TEXTS.modelsFailed);
    },

    testProvider: (provider) =>
      run(async (live) => {
        const result = await aiProviderTest(provider);
        if (!live()) return null;
        set({ draft: { ...draftNow(), defaultProvider: provider } });
        takeModels(provider, result.models, result.defaultModel);
        await reloadStatus();
        return `${providerLabel(assistant().status, provider)} OK — ${countText(result.models.length, 'model')} loaded.`;
      }, AI_SETTINGS_TEXTS.testFailed),

    clearKey: (provider) =>
      run(async () => {
        await aiProviderClearKey(provider);
        await reloadSettingsAndStatus();
        return `${providerLabel(assistant().status, provider)} key removed.`;
      }, AI_SETTINGS_TEXTS.clearFailed),

    testSelfHosted: () =>
      run(async (live) => {
        await saveSettings();
        const result = await aiProviderTest(SELF_HOSTED_PROVIDER);
        if (!live()) return null;
        set({ draft: { ...draftNow(), defaultProvider: SELF_HOSTED_PROVIDER } });
        takeModels(SELF_HOSTED_PROVIDER, result.models, result.defaultModel);
        await reloadStatus();
        return `Self-hosted connection OK — ${countText(result.models.length, 'model')}.`;
      }, AI_SETTINGS_TEXTS.testFailed),

    clearSelfHostedToken: () =>
      run(async () => {
        await aiProviderClearKey(SELF_HOSTED_PROVIDER);
        await reloadSettingsAndStatus();
        return AI_SETTINGS_TEXTS.tokenRemoved;
      }, AI_SETTINGS_TEXTS.clearTokenFailed),

    save: async () => {
      set({ busy: true });
      try {
        await saveSettings();
        let message: string = AI_SETTINGS_TEXTS.saved;
        for (const provider of KEYED_PROVIDERS) {
          const key = get().typedKeys[provider]?.trim();
          if (!key) continue;
          await aiProviderSetKey(provider, key);
          set({ typedKeys: { ...get().typedKeys, [provider]: '' } });
          try {
            const result = await aiProviderTest(provider);
            takeModels(provider, result.models, result.defaultModel);
            message = `${providerLabel(assistant().status, provider)} key saved — ${countText(result.models.length, 'model')} available.`;
          } finally {
            // The key is stored even when its test fails; its card says so.
            await reloadStatus();
          }
        }
        set({ message });
      } catch (failure) {
        const message = messageOf(failure, AI_SETTINGS_TEXTS.saveFailed);
        set({ message });
        throw new Error(message);
      } finally {
        set({ busy: false });
      }
    },
  };
});
