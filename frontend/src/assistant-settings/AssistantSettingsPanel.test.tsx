// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetAssistantStore, useAssistantStore } from '../assistant/assistant-store';
import type { AiStatus } from '../lib/ai-records';
import { someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { FALLBACK_PROVIDERS } from './ai-settings-rules';
import { useAiSettingsStore } from './ai-settings-store';
import { AssistantSettingsPanel } from './AssistantSettingsPanel';

const status = (providersWithKeys: string[] = []): AiStatus => ({ enabled: true, localOnly: false, providers: [...FALLBACK_PROVIDERS], providersWithKeys });

/** The core answers of an empty section; a test replaces what it needs. */
const baseCore = {
  mcp_servers_list: () => [],
  ai_audit_list: () => [],
  settings_get: () => ({}),
};

async function renderPanel() {
  await act(async () => {
    renderView(<AssistantSettingsPanel />);
  });
}

/** The MCP editor and the audit log sit in the advanced part, read when it opens. */
async function openAdvanced() {
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Advanced AI settings' })));
}

beforeEach(() => {
  resetAssistantStore();
  useAiSettingsStore.setState({ fetchedModels: {} });
  useAiSettingsStore.getState().reset();
});

describe('before the settings are loaded', () => {
  it('says it is loading', async () => {
    installFakeCore(baseCore);
    await renderPanel();
    expect(screen.getByText('Loading Korvelt AI settings…')).toBeTruthy();
  });

  it('shows the load error and loads settings and status again on "Try again"', async () => {
    useAssistantStore.setState({ settingsError: 'Could not load AI settings.' });
    const core = installFakeCore({ ...baseCore, ai_settings_get: () => someAiSettings(), ai_status: () => status() });
    await renderPanel();
    expect(screen.getByRole('alert').textContent).toBe('Could not load AI settings.');
    await act(async () => fireEvent.click(screen.getByText('Try again')));
    expect(core.calls('ai_settings_get').length).toBe(1);
    expect(core.calls('ai_status').length).toBe(1);
    expect(screen.getByLabelText(/Enable Korvelt AI/)).toBeTruthy();
  });
});

describe('the loaded section', () => {
  it('shows one key card per cloud provider with a masked field that is never autocompleted', async () => {
    useAssistantStore.setState({ settings: someAiSettings(), status: status(['anthropic']) });
    installFakeCore(baseCore);
    await renderPanel();
    for (const provider of ['openai', 'anthropic', 'openrouter', 'gemini']) {
      const card = screen.getByTestId(`ai-key-card-${provider}`);
      const field = within(card).getByPlaceholderText('Paste API key');
      expect(field.getAttribute('type')).toBe('password');
      expect(field.getAttribute('autocomplete')).toBe('off');
      expect(within(card).getByText(provider === 'anthropic' ? 'Key saved' : 'No key')).toBeTruthy();
    }
    expect(screen.getAllByTestId('ai-key-card-title').map((title) => title.textContent)).toEqual(['OpenAI', 'Anthropic', 'OpenRouter', 'Google Gemini']);
  });

  it('offers "Test provider to load models" for a provider without models, and Refresh only with a stored key', async () => {
    useAssistantStore.setState({ settings: someAiSettings({ defaultProvider: 'gemini' }), status: { ...status(), providers: FALLBACK_PROVIDERS.map((p) => ({ ...p, models: [] })) } });
    installFakeCore(baseCore);
    await renderPanel();
    const model = screen.getByLabelText('Model', { selector: '#ai-model' }) as HTMLSelectElement;
    expect(model.disabled).toBe(true);
    expect(model.options[0]!.textContent).toBe('Test provider to load models');
    expect((screen.getByTestId('ai-model-refresh') as HTMLButtonElement).disabled).toBe(true);
  });

  it('refreshes the models of an OpenAI-compatible server from beside Model, saying its label', async () => {
    const settings = someAiSettings({ defaultProvider: 'openai_compatible', defaultModel: '' });
    useAssistantStore.setState({ settings: { ...settings, config: { ...settings.config, openaiCompatibleBaseUrl: 'http://127.0.0.1:11434/v1' } }, status: status() });
    const core = installFakeCore({
      ...baseCore,
      ai_settings_update: () => useAssistantStore.getState().settings,
      ai_status: () => status(),
      ai_provider_list_models: () => ['llama3'],
    });
    await renderPanel();
    const refresh = screen.getByTestId('ai-model-refresh') as HTMLButtonElement;
    expect(refresh.disabled).toBe(false);
    await act(async () => fireEvent.click(refresh));
    expect(core.calls('ai_provider_list_models')).toEqual([{ provider: 'openai_compatible' }]);
    expect((screen.getByLabelText('Model', { selector: '#ai-model' }) as HTMLSelectElement).value).toBe('llama3');
    expect(useAiSettingsStore.getState().message).toBe('OpenAI-compatible: loaded 1 model.');
  });

  it('says where the base URL goes while an OpenAI-compatible server has none', async () => {
    useAssistantStore.setState({ settings: someAiSettings({ defaultProvider: 'openai_compatible' }), status: status() });
    installFakeCore(baseCore);
    await renderPanel();
    expect((screen.getByTestId('ai-model-refresh') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Enter the server's Base URL under Advanced AI settings → Self-hosted (OpenAI-compatible), then refresh.")).toBeTruthy();
  });

  it('lists the audit log after the MCP editor: labels, target and the first 120 characters of the command', async () => {
    useAssistantStore.setState({ settings: someAiSettings(), status: status() });
    installFakeCore({
      ...baseCore,
      ai_audit_list: ({ limit }) => (limit === 20 ? [{ id: 'a1', action: 'plan_execute', targetLabel: 'web', command: ` ${'y'.repeat(300)}`, createdAt: 1 }, { id: 'a2', action: 'mcp_tool_call', targetLabel: null, command: null, createdAt: 2 }] : []),
    });
    await renderPanel();
    await openAdvanced();
    const entries = screen.getAllByTestId('ai-audit-entry');
    expect(entries[0]!.textContent).toBe(`Executed · web${'y'.repeat(120)}`);
    expect(entries[1]!.textContent).toBe('mcp tool call');
    const sections = within(screen.getByTestId('ai-advanced')).getAllByRole('region').map((region) => region.getAttribute('aria-label'));
    expect(sections.indexOf('MCP servers')).toBeLessThan(sections.indexOf('Approval audit log'));
  });

  it.each([
    ['no entries', () => [], 'No approval events yet.'],
    ['a failed load', () => { throw coreError('DATABASE', 'The local database operation failed. Please try again.'); }, 'Could not load audit log.'],
  ])('shows the audit log text for %s', async (_why, answer, text) => {
    useAssistantStore.setState({ settings: someAiSettings(), status: status() });
    installFakeCore({ ...baseCore, ai_audit_list: answer });
    await renderPanel();
    await openAdvanced();
    expect(within(screen.getByTestId('ai-audit-log')).getByText(text)).toBeTruthy();
  });
});
