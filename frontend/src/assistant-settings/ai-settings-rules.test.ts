import { describe, expect, it } from 'vitest';
import type { AiStatus } from '../lib/ai-records';
import { someAiSettings } from '../test-support/ai-records';
import {
  buildSettingsUpdate,
  chooseModel,
  contextBudgetOf,
  draftOfSettings,
  overrideDefaultLabel,
  overrideOptions,
  knownModelsOf,
  modelChoices,
  providerLabel,
  providersOf,
  withProviderModels,
  withModelsChosen,
} from './ai-settings-rules';

const loaded = someAiSettings({
  enabled: true,
  defaultProvider: 'openai',
  defaultModel: 'gpt-4o',
  redactionMode: 'paranoid',
  config: { contextCharBudget: 9000, modeModels: { fix: 'o3' }, openaiCompatibleBaseUrl: 'http://127.0.0.1:11434/v1', openaiCompatibleModel: 'llama3' },
});

describe('the draft of loaded settings', () => {
  it('takes the settings and their config', () => {
    expect(draftOfSettings(loaded)).toEqual({
      enabled: true,
      defaultProvider: 'openai',
      defaultModel: 'gpt-4o',
      localOnly: false,
      previewContext: false,
      includeHostNotes: false,
      contextCharBudget: '9000',
      modeModels: { fix: 'o3' },
      openaiCompatibleBaseUrl: 'http://127.0.0.1:11434/v1',
      openaiCompatibleModel: 'llama3',
    });
  });

  it('fills the documented defaults for an old row without config members or provider', () => {
    expect(draftOfSettings(someAiSettings({ defaultProvider: null, config: {} }))).toMatchObject({
      defaultProvider: 'echo',
      defaultModel: '',
      contextCharBudget: '16000',
      modeModels: {},
      openaiCompatibleBaseUrl: '',
      openaiCompatibleModel: '',
    });
  });
});

describe('the context budget sent', () => {
  it.each([
    ['2500', 4000, 'below the floor is raised to it'],
    ['4000', 4000, 'the floor itself'],
    ['24000', 24000, 'a larger budget stays'],
    ['', 16000, 'an empty field is not a number'],
    ['abc', 16000, 'text is not a number'],
    ['-5', 4000, 'a negative entry is raised to the floor'],
    ['8000.6', 8001, 'a fraction becomes a whole number the core can read'],
    ['99999999999999', 4294967295, 'a budget beyond what the core stores is lowered to its largest'],
    ['1e12', 4294967295, 'so is one written with an exponent'],
  ])('%j → %d (%s)', (entry, budget) => expect(contextBudgetOf(entry)).toBe(budget));
});

describe('the settings update', () => {
  it('fails without loaded settings', () => {
    expect(() => buildSettingsUpdate(null, draftOfSettings(loaded))).toThrow('Settings not loaded.');
  });

  it('trims texts, drops blank overrides and passes the redaction mode through', () => {
    const draft = {
      ...draftOfSettings(loaded),
      defaultModel: '  gpt-4o-mini ',
      contextCharBudget: '2500',
      modeModels: { ask: '', fix: 'o3', plan: '   ' },
      openaiCompatibleBaseUrl: ' http://127.0.0.1:8080/v1 ',
      openaiCompatibleModel: ' qwen ',
    };
    expect(buildSettingsUpdate(loaded, draft)).toEqual({
      enabled: true,
      defaultProvider: 'openai',
      defaultModel: 'gpt-4o-mini',
      localOnly: false,
      previewContext: false,
      redactionMode: 'paranoid',
      includeHostNotes: false,
      contextCharBudget: 4000,
      modeModels: { fix: 'o3' },
      openaiCompatibleBaseUrl: 'http://127.0.0.1:8080/v1',
      openaiCompatibleModel: 'qwen',
    });
  });

  it('sends blank texts as null, but a cleared base URL as empty text so the stored one is cleared', () => {
    const draft = { ...draftOfSettings(loaded), defaultProvider: '', defaultModel: ' ', openaiCompatibleBaseUrl: '  ', openaiCompatibleModel: '' };
    expect(buildSettingsUpdate(loaded, draft)).toMatchObject({
      defaultProvider: null,
      defaultModel: null,
      openaiCompatibleBaseUrl: '',
      openaiCompatibleModel: null,
    });
  });
});

describe('the model choice after a list or test', () => {
  it.each([
    ['keeps the current model when listed', 'b', ['a', 'b'], 'a', 'b'],
    ['takes the provider default when the current is not listed', 'x', ['a', 'b'], 'b', 'b'],
    ['takes the first when neither is listed', 'x', ['a', 'b'], 'z', 'a'],
    ['takes the provider default for an empty current model', '', ['a', 'b'], 'b', 'b'],
    ['is empty for an empty list', 'a', [], 'a', ''],
    ['takes the first without a provider default', '', ['a'], null, 'a'],
  ])('%s', (_why, current, models, providerDefault, chosen) => expect(chooseModel(current, models, providerDefault)).toBe(chosen));
});

const status = (providers: AiStatus['providers'], providersWithKeys: string[] = []): AiStatus => ({ enabled: true, localOnly: false, providers, providersWithKeys });

describe('the known models', () => {
  it('replaces one provider list with the fresh one, each model once', () => {
    const known = withProviderModels({ openai: ['old'], echo: ['echo'] }, 'openai', ['a', 'b', 'a', ' ']);
    expect(known).toEqual({ openai: ['a', 'b'], echo: ['echo'] });
  });

  it('takes the status lists, with the lists fetched since in their place', () => {
    const fresh = status([
      { id: 'openai', label: 'OpenAI', needsApiKey: true, defaultModel: 'a', models: ['a', 'c'] },
      { id: 'echo', label: 'Echo (offline)', needsApiKey: false, defaultModel: 'echo', models: ['echo'] },
    ]);
    expect(knownModelsOf(fresh, { openai: ['b'], custom: ['z'] })).toEqual({ openai: ['b'], echo: ['echo'], custom: ['z'] });
    expect(knownModelsOf(null, {})).toEqual({});
  });

  it.each([
    ['a listed model', ['a', 'b'], 'b', ['a', 'b']],
    ['no model yet', ['a'], ' ', ['a']],
    ['a model the list lost, kept first', ['a'], 'gone', ['gone', 'a']],
  ])('offers the list around %s', (_why, models, current, choices) => expect(modelChoices(models, current)).toEqual(choices));

  it('offers the fallback providers until the status names some', () => {
    expect(providersOf(null).map((provider) => provider.id)).toEqual(['openai', 'anthropic', 'openrouter', 'openai_compatible', 'gemini', 'echo']);
    expect(providersOf(status([])).length).toBe(6);
  });

  it.each([
    ['the label the status gives', status([{ id: 'openai', label: 'OpenAI (org)', needsApiKey: true, defaultModel: 'm', models: [] }]), 'openai', 'OpenAI (org)'],
    ['the known label before any status', null, 'gemini', 'Google Gemini'],
    ['the known label of a provider the status leaves out', status([{ id: 'echo', label: 'Echo', needsApiKey: false, defaultModel: 'echo', models: [] }]), 'anthropic', 'Anthropic'],
    ['the id of a provider nobody names', null, 'mistral', 'mistral'],
  ])('names a provider by %s', (_why, given, provider, label) => expect(providerLabel(given, provider)).toBe(label));
});

describe('the models chosen after a fresh list', () => {
  const draft = { ...draftOfSettings(loaded), defaultProvider: 'openai', defaultModel: 'gone', openaiCompatibleModel: 'llama3' };

  it.each([
    ['the default provider moves its model', 'openai', ['m1', 'm2'], 'm2', { defaultModel: 'm2', openaiCompatibleModel: 'llama3' }],
    ['another cloud provider changes nothing', 'anthropic', ['c1'], 'c1', { defaultModel: 'gone', openaiCompatibleModel: 'llama3' }],
    ['the self-hosted server moves its own model', 'openai_compatible', ['qwen'], 'local', { defaultModel: 'gone', openaiCompatibleModel: 'qwen' }],
  ])('%s', (_why, provider, models, providerDefault, expected) =>
    expect(withModelsChosen(draft, provider, models, providerDefault)).toMatchObject(expected),
  );

  it('moves both when the self-hosted server is the default provider', () => {
    const selfHosted = { ...draft, defaultProvider: 'openai_compatible', defaultModel: '' };
    expect(withModelsChosen(selfHosted, 'openai_compatible', ['qwen', 'llama3'], 'local')).toMatchObject({ defaultModel: 'qwen', openaiCompatibleModel: 'llama3' });
  });
});

describe('the mode override options', () => {
  it('lists every known model, the default and the current overrides once, sorted', () => {
    const options = overrideOptions({ openai: ['gpt-4o', 'gpt-4o-mini'], echo: ['echo'], other: ['gpt-4o'] }, 'claude', { fix: 'o3', plan: '' });
    expect(options).toEqual(['claude', 'echo', 'gpt-4o', 'gpt-4o-mini', 'o3']);
  });

  it.each([
    ['gpt-4o', 'Default (gpt-4o)'],
    ['  ', 'Default (from provider)'],
  ])('labels the default entry for %j', (model, label) => expect(overrideDefaultLabel(model)).toBe(label));
});
