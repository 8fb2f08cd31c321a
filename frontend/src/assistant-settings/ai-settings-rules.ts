import type { AiProviderInfo, AiSettings, AiSettingsUpdate, AiStatus } from '../lib/ai-records';

// The rules of the Korvelt AI settings section: the draft it edits, the update it sends, which
// model follows a fresh model list, and the option lists it offers.

/** The providers that take an API key, each with a key card, in the order the cards show. */
export const CLOUD_PROVIDERS = ['openai', 'anthropic', 'openrouter', 'gemini'] as const;

/** Every provider whose typed key or token a save stores. */
export const KEYED_PROVIDERS = [...CLOUD_PROVIDERS, 'openai_compatible'] as const;

export const SELF_HOSTED_PROVIDER = 'openai_compatible';

/** Shown until the core's status lists the providers. */
export const FALLBACK_PROVIDERS: readonly AiProviderInfo[] = [
  { id: 'openai', label: 'OpenAI', needsApiKey: true, defaultModel: 'gpt-4o-mini', models: [] },
  { id: 'anthropic', label: 'Anthropic', needsApiKey: true, defaultModel: 'claude-3-5-haiku-latest', models: [] },
  { id: 'openrouter', label: 'OpenRouter', needsApiKey: true, defaultModel: 'openai/gpt-4o-mini', models: [] },
  { id: 'openai_compatible', label: 'OpenAI-compatible', needsApiKey: false, defaultModel: 'local', models: [] },
  { id: 'gemini', label: 'Google Gemini', needsApiKey: true, defaultModel: 'gemini-2.0-flash', models: [] },
  { id: 'echo', label: 'Echo (offline)', needsApiKey: false, defaultModel: 'echo', models: ['echo'] },
];

export const DEFAULT_CONTEXT_BUDGET = 16000;
export const MINIMUM_CONTEXT_BUDGET = 4000;
/** The core keeps the budget as an unsigned 32-bit number and refuses a larger one. */
export const MAXIMUM_CONTEXT_BUDGET = 4_294_967_295;

export interface AiSettingsDraft {
  enabled: boolean;
  defaultProvider: string;
  defaultModel: string;
  localOnly: boolean;
  previewContext: boolean;
  includeHostNotes: boolean;
  /** The budget field's text; turned into a number only when sent. */
  contextCharBudget: string;
  modeModels: Record<string, string>;
  openaiCompatibleBaseUrl: string;
  openaiCompatibleModel: string;
}

/** Provider id → the models the section knows for it. */
export type KnownModels = Record<string, string[]>;

export function draftOfSettings(settings: AiSettings): AiSettingsDraft {
  const config = settings.config ?? {};
  return {
    enabled: settings.enabled,
    defaultProvider: settings.defaultProvider || 'echo',
    defaultModel: settings.defaultModel ?? '',
    localOnly: settings.localOnly,
    previewContext: settings.previewContext,
    includeHostNotes: config.includeHostNotes ?? false,
    contextCharBudget: String(config.contextCharBudget ?? DEFAULT_CONTEXT_BUDGET),
    modeModels: { ...(config.modeModels ?? {}) },
    openaiCompatibleBaseUrl: config.openaiCompatibleBaseUrl ?? '',
    openaiCompatibleModel: config.openaiCompatibleModel ?? '',
  };
}

/**
 * The budget as sent: an entry that is not a number counts as the default, 4000 is the floor
 * and the core's largest number the ceiling.
 */
export function contextBudgetOf(entry: string): number {
  const value = entry.trim() === '' ? Number.NaN : Number(entry);
  const budget = Number.isFinite(value) ? Math.round(value) : DEFAULT_CONTEXT_BUDGET;
  return Math.min(MAXIMUM_CONTEXT_BUDGET, Math.max(MINIMUM_CONTEXT_BUDGET, budget));
}

const trimmedOrNull = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export const SETTINGS_NOT_LOADED = 'Settings not loaded.';

/**
 * The update a save sends. The redaction mode has no control and goes back as loaded. A blank
 * base URL is sent as empty text, not left out, so that clearing the field clears the stored URL.
 */
export function buildSettingsUpdate(settings: AiSettings | null, draft: AiSettingsDraft): AiSettingsUpdate {
  if (!settings) throw new Error(SETTINGS_NOT_LOADED);
  const modeModels = Object.fromEntries(Object.entries(draft.modeModels).filter(([, model]) => model.trim() !== ''));
  return {
    enabled: draft.enabled,
    defaultProvider: draft.defaultProvider === '' ? null : draft.defaultProvider,
    defaultModel: trimmedOrNull(draft.defaultModel),
    localOnly: draft.localOnly,
    previewContext: draft.previewContext,
    redactionMode: settings.redactionMode,
    includeHostNotes: draft.includeHostNotes,
    contextCharBudget: contextBudgetOf(draft.contextCharBudget),
    modeModels,
    openaiCompatibleBaseUrl: draft.openaiCompatibleBaseUrl.trim(),
    openaiCompatibleModel: trimmedOrNull(draft.openaiCompatibleModel),
  };
}

/** After a list or test: the current model if listed, else the provider's default if listed, else the first. */
export function chooseModel(current: string, models: readonly string[], providerDefault: string | null | undefined): string {
  if (current !== '' && models.includes(current)) return current;
  if (providerDefault && models.includes(providerDefault)) return providerDefault;
  return models[0] ?? '';
}

const uniqueModels = (models: readonly string[]): string[] => [...new Set(models.filter((model) => model.trim() !== ''))];

/** Records one provider's fresh list in place of what was known for it. */
export function withProviderModels(known: KnownModels, provider: string, models: readonly string[]): KnownModels {
  return { ...known, [provider]: uniqueModels(models) };
}

/** What the section offers: the status lists, with the lists this page fetched since in their place. */
export function knownModelsOf(status: AiStatus | null, fetched: KnownModels): KnownModels {
  const fromStatus = Object.fromEntries((status?.providers ?? []).map((provider) => [provider.id, uniqueModels(provider.models)]));
  return { ...fromStatus, ...fetched };
}

/**
 * The draft after a fresh list of `provider`: the self-hosted model when it is the self-hosted
 * server, and the default model when it is the default provider, each by the model choice rule.
 */
export function withModelsChosen(
  draft: AiSettingsDraft,
  provider: string,
  models: readonly string[],
  providerDefault: string | null | undefined,
): AiSettingsDraft {
  const next = { ...draft };
  if (provider === SELF_HOSTED_PROVIDER) next.openaiCompatibleModel = chooseModel(draft.openaiCompatibleModel, models, providerDefault);
  if (provider === draft.defaultProvider) next.defaultModel = chooseModel(draft.defaultModel, models, providerDefault);
  return next;
}

/** A model list to choose from; a chosen model the list no longer holds stays visible first. */
export function modelChoices(models: readonly string[], current: string): string[] {
  return current.trim() === '' || models.includes(current) ? [...models] : [current, ...models];
}

export function providersOf(status: AiStatus | null): readonly AiProviderInfo[] {
  return status && status.providers.length > 0 ? status.providers : FALLBACK_PROVIDERS;
}

/** The name a person knows the provider by ("OpenAI"), else its id. */
export function providerLabel(status: AiStatus | null, provider: string): string {
  const entry = providersOf(status).find((candidate) => candidate.id === provider) ?? FALLBACK_PROVIDERS.find((candidate) => candidate.id === provider);
  return entry?.label || provider;
}

export function providerDefaultModel(status: AiStatus | null, provider: string): string | null {
  return providersOf(status).find((entry) => entry.id === provider)?.defaultModel ?? null;
}

export const isCloudProvider = (provider: string): boolean => (CLOUD_PROVIDERS as readonly string[]).includes(provider);

export const hasStoredKey = (status: AiStatus | null, provider: string): boolean =>
  status?.providersWithKeys.includes(provider) ?? false;

/** Whether a provider's models can be fetched now: a cloud provider's key is stored, a self-hosted server's address is given. */
export function canLoadModels(status: AiStatus | null, provider: string, draft: Pick<AiSettingsDraft, 'openaiCompatibleBaseUrl'>): boolean {
  if (provider === SELF_HOSTED_PROVIDER) return draft.openaiCompatibleBaseUrl.trim() !== '';
  return isCloudProvider(provider) && hasStoredKey(status, provider);
}

/** The per-mode override choices: every known model, the default model and the current overrides, once each, sorted. */
export function overrideOptions(known: KnownModels, defaultModel: string, modeModels: Record<string, string>): string[] {
  const all = [...Object.values(known).flat(), defaultModel, ...Object.values(modeModels)];
  return uniqueModels(all.map((model) => model.trim())).sort((a, b) => a.localeCompare(b));
}

export const OVERRIDE_MODES = [
  { id: 'ask', label: 'Ask' },
  { id: 'fix', label: 'Fix' },
  { id: 'plan', label: 'Plan' },
] as const;

export const overrideDefaultLabel = (defaultModel: string): string => `Default (${defaultModel.trim() || 'from provider'})`;
