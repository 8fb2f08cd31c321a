import { beforeEach, describe, expect, it } from 'vitest';
import { resetAssistantStore, useAssistantStore } from '../assistant/assistant-store';
import type { AiSettings, AiSettingsUpdate, AiStatus } from '../lib/ai-records';
import { someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { FALLBACK_PROVIDERS } from './ai-settings-rules';
import { useAiSettingsStore } from './ai-settings-store';

const section = () => useAiSettingsStore.getState();
const draft = () => section().draft!;

function aStatus(withKeys: string[] = [], models: Record<string, string[]> = {}): AiStatus {
  const providers = FALLBACK_PROVIDERS.map((provider) => ({ ...provider, models: models[provider.id] ?? provider.models }));
  return { enabled: true, localOnly: false, providers, providersWithKeys: withKeys };
}

/** A core that stores what it is sent, as far as the section can tell. */
function fakeAiCore(stored: AiSettings, extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  let keys: string[] = [];
  return installFakeCore({
    ai_settings_update: ({ input }) => {
      const update = input as AiSettingsUpdate;
      stored = { ...stored, ...update, config: { ...stored.config, contextCharBudget: update.contextCharBudget, modeModels: update.modeModels } };
      return stored;
    },
    ai_settings_get: () => stored,
    ai_status: () => aStatus(keys),
    ai_provider_set_key: ({ provider }) => {
      keys = [...keys, provider as string];
      return null;
    },
    ai_provider_clear_key: ({ provider }) => {
      keys = keys.filter((id) => id !== provider);
      return null;
    },
    ai_provider_test: ({ provider }) => ({ ok: true, models: [`${provider}-small`, `${provider}-large`], defaultModel: `${provider}-large` }),
    ai_provider_list_models: ({ provider }) => [`${provider}-one`, `${provider}-two`],
    ...extra,
  });
}

const loaded = someAiSettings({ enabled: false, defaultProvider: 'openai', defaultModel: 'gpt-4o-mini', redactionMode: 'strict', config: { contextCharBudget: 16000 } });

beforeEach(() => {
  resetAssistantStore();
  useAssistantStore.setState({ settings: loaded, status: aStatus() });
  useAiSettingsStore.setState({ fetchedModels: {} });
  section().reset();
});

describe('saving the section', () => {
  it('sends the built update and takes the stored settings into the draft and the assistant', async () => {
    const core = fakeAiCore(loaded);
    section().edit({ enabled: true, contextCharBudget: '2500' });
    await section().save();

    expect(core.calls('ai_settings_update')[0]!.input).toMatchObject({ enabled: true, contextCharBudget: 4000, redactionMode: 'strict' });
    expect(draft().contextCharBudget).toBe('4000');
    expect(useAssistantStore.getState().settings?.enabled).toBe(true);
    expect(section().message).toBe('Korvelt AI settings saved.');
    expect(core.calls('ai_provider_set_key')).toEqual([]);
  });

  it('stores a typed OpenRouter key, clears the field, tests it and reports the models', async () => {
    const core = fakeAiCore(loaded);
    section().typeKey('openrouter', '  sk-or-typed  ');
    await section().save();

    expect(core.calls('ai_provider_set_key')).toEqual([{ provider: 'openrouter', apiKey: 'sk-or-typed' }]);
    expect(core.calls('ai_provider_test')).toEqual([{ provider: 'openrouter' }]);
    expect(section().typedKeys.openrouter).toBe('');
    expect(section().message).toBe('OpenRouter key saved — 2 models available.');
    expect(useAssistantStore.getState().status?.providersWithKeys).toEqual(['openrouter']);
    // Not the default provider: its default model stays.
    expect(draft().defaultModel).toBe('gpt-4o-mini');
  });

  it('chooses the model again for a typed key of the default provider and for the self-hosted token', async () => {
    fakeAiCore(loaded);
    section().edit({ openaiCompatibleModel: 'gone' });
    section().typeKey('openai', 'sk-typed');
    section().typeKey('openai_compatible', 'token');
    await section().save();
    expect(draft()).toMatchObject({ defaultModel: 'openai-large', openaiCompatibleModel: 'openai_compatible-large' });
    expect(section().message).toBe('OpenAI-compatible key saved — 2 models available.');
  });

  it('shows a failure, keeps the typed key and rejects with the same message for the dialog', async () => {
    const core = fakeAiCore(loaded, { ai_settings_update: () => { throw coreError('VALIDATION', 'Provider is not allowed.'); } });
    section().typeKey('openai', 'sk-typed');
    await expect(section().save()).rejects.toThrow('Provider is not allowed.');
    expect(section().message).toBe('Provider is not allowed.');
    expect(section().typedKeys.openai).toBe('sk-typed');
    expect(core.calls('ai_provider_set_key')).toEqual([]);
    expect(section().busy).toBe(false);
  });

  it('shows a stored key as saved when its test fails', async () => {
    fakeAiCore(loaded, { ai_provider_test: () => { throw coreError('AI', 'OpenAI models request failed.'); } });
    section().typeKey('openai', ' sk-typed  ');
    await expect(section().save()).rejects.toThrow('OpenAI models request failed.');
    expect(section().typedKeys.openai).toBe('');
    expect(useAssistantStore.getState().status?.providersWithKeys).toEqual(['openai']);
  });

  it.each([
    ['a failure without a message', () => fakeAiCore(loaded, { ai_settings_update: () => { throw {}; } }), 'Could not save AI settings.'],
    ['settings that never loaded', () => { useAssistantStore.setState({ settings: null }); return fakeAiCore(loaded); }, 'Settings not loaded.'],
  ])('reports %s', async (_why, arrange, text) => {
    arrange();
    await expect(section().save()).rejects.toThrow(text);
    expect(section().message).toBe(text);
  });
});

describe('testing and clearing provider keys', () => {
  it('makes a tested provider the default one, with a model of its list', async () => {
    fakeAiCore(loaded);
    await section().testProvider('anthropic');
    expect(draft()).toMatchObject({ defaultProvider: 'anthropic', defaultModel: 'anthropic-large' });
    expect(section().message).toBe('Anthropic OK — 2 models loaded.');
    expect(section().fetchedModels.anthropic).toEqual(['anthropic-small', 'anthropic-large']);
  });

  it('changes nothing when a test answers after the dialog was closed and opened again', async () => {
    let answer: (value: unknown) => void = () => undefined;
    fakeAiCore(loaded, { ai_provider_test: () => new Promise((resolve) => (answer = resolve)) });
    const testing = section().testProvider('anthropic');
    section().reset();
    answer({ ok: true, models: ['anthropic-large'], defaultModel: 'anthropic-large' });
    await testing;
    expect(section()).toMatchObject({ draft: null, message: null, busy: false });
    expect(section().fetchedModels.anthropic).toBeUndefined();
  });

  it('leaves the draft as it was when the test fails', async () => {
    fakeAiCore(loaded, { ai_provider_test: () => { throw 'x'.slice(1); } });
    await section().testProvider('anthropic');
    expect(section().draft).toBeNull();
    expect(section().message).toBe('Test failed.');
  });

  it('clears a key and reloads the settings and status', async () => {
    const core = fakeAiCore(loaded);
    await section().clearKey('gemini');
    expect(core.calls('ai_provider_clear_key')).toEqual([{ provider: 'gemini' }]);
    expect(core.calls('ai_settings_get').length).toBe(1);
    expect(section().message).toBe('Google Gemini key removed.');
  });

  it.each([
    ['a cloud key', () => section().clearKey('openai'), 'Could not clear key.'],
    ['the self-hosted token', () => section().clearSelfHostedToken(), 'Could not clear token.'],
  ])('shows the fallback when clearing %s fails', async (_why, act, text) => {
    fakeAiCore(loaded, { ai_provider_clear_key: () => { throw {}; } });
    await act();
    expect(section().message).toBe(text);
  });
});

describe('loading models', () => {
  it('asks nothing for a cloud provider without a stored key', async () => {
    const core = fakeAiCore(loaded);
    await section().loadModels('openai');
    expect(core.calls('ai_provider_list_models')).toEqual([]);
  });

  it('wants a base URL before listing a self-hosted server', async () => {
    const core = fakeAiCore(loaded);
    await section().loadModels('openai_compatible');
    expect(section().message).toBe('Enter an OpenAI-compatible base URL first (include /v1).');
    expect(core.calls('ai_provider_list_models')).toEqual([]);
  });

  it('saves the base URL first, then lists and picks the self-hosted model', async () => {
    const core = fakeAiCore(loaded);
    section().edit({ openaiCompatibleBaseUrl: ' http://127.0.0.1:11434/v1 ' });
    await section().loadModels('openai_compatible');
    const order = core.bridge.invoke.mock.calls.map(([name]) => name);
    expect(order.indexOf('ai_settings_update')).toBeLessThan(order.indexOf('ai_provider_list_models'));
    expect(core.calls('ai_settings_update')[0]!.input).toMatchObject({ openaiCompatibleBaseUrl: 'http://127.0.0.1:11434/v1' });
    expect(draft().openaiCompatibleModel).toBe('openai_compatible-one');
    expect(section().message).toBe('OpenAI-compatible: loaded 2 models.');
  });

  it('chooses a provider with its first known model, loading a keyed cloud provider silently when none is known', async () => {
    useAssistantStore.setState({ status: aStatus(['gemini'], { gemini: [] }) });
    const core = fakeAiCore(loaded, { ai_provider_list_models: () => { throw coreError('PROVIDER', 'Gemini is down.'); } });
    await section().chooseProvider('anthropic');
    expect(draft()).toMatchObject({ defaultProvider: 'anthropic', defaultModel: '' });

    await section().chooseProvider('gemini');
    expect(core.calls('ai_provider_list_models')).toEqual([{ provider: 'gemini' }]);
    // Silent: the failure shows nothing.
    expect(section().message).toBeNull();
  });
});

describe('the self-hosted connection', () => {
  it('saves, tests, and makes the server the default provider', async () => {
    const core = fakeAiCore(loaded);
    section().edit({ openaiCompatibleBaseUrl: 'http://127.0.0.1:8080/v1' });
    await section().testSelfHosted();
    expect(core.calls('ai_provider_test')).toEqual([{ provider: 'openai_compatible' }]);
    expect(draft()).toMatchObject({ defaultProvider: 'openai_compatible', defaultModel: 'openai_compatible-large', openaiCompatibleModel: 'openai_compatible-large' });
    expect(section().message).toBe('Self-hosted connection OK — 2 models.');
  });

  it('reports a refused test with the core message', async () => {
    fakeAiCore(loaded, { ai_provider_test: () => { throw coreError('PROVIDER', 'Connection refused by the server.'); } });
    await section().testSelfHosted();
    expect(section().message).toBe('Connection refused by the server.');
  });
});
