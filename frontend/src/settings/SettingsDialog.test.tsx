// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { FALLBACK_PROVIDERS } from '../assistant-settings/ai-settings-rules';
import { useAiSettingsStore } from '../assistant-settings/ai-settings-store';
import { resetAssistantStore, useAssistantStore } from '../assistant/assistant-store';
import { someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { SettingsDialog } from './SettingsDialog';

const status = { enabled: true, localOnly: false, providers: [...FALLBACK_PROVIDERS], providersWithKeys: [] };
const baseCore = { mcp_servers_list: () => [], ai_audit_list: () => [] };

beforeEach(() => {
  resetAssistantStore();
  useAiSettingsStore.getState().reset();
});

describe('saving from the settings dialog', () => {
  async function openDialogOnAi() {
    await act(async () => {
      renderView(<SettingsDialog open onOpenChange={(open) => closes.push(open)} />);
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Korvelt AI' })));
  }
  let closes: boolean[] = [];

  beforeEach(() => {
    closes = [];
    useAssistantStore.setState({ settings: someAiSettings({ enabled: false }), status });
  });

  it('saves the settings record, then the assistant settings, and closes', async () => {
    const core = installFakeCore({ ...baseCore, settings_update: ({ input }) => input, ai_settings_update: () => someAiSettings({ enabled: true }) });
    await openDialogOnAi();
    fireEvent.click(screen.getByLabelText(/Enable Korvelt AI/));
    await act(async () => fireEvent.click(screen.getByText('Save changes')));
    const order = core.bridge.invoke.mock.calls.map(([name]) => name);
    expect(order.indexOf('settings_update')).toBeLessThan(order.indexOf('ai_settings_update'));
    expect(core.calls('ai_settings_update')[0]!.input).toMatchObject({ enabled: true });
    expect(closes).toEqual([false]);
  });

  it('stays open with the assistant message when its save fails after the record was saved', async () => {
    const core = installFakeCore({
      ...baseCore,
      settings_update: ({ input }) => input,
      ai_settings_update: () => {
        throw coreError('VALIDATION', 'Base URL must start with http:// or https://.');
      },
    });
    await openDialogOnAi();
    await act(async () => fireEvent.click(screen.getByText('Save changes')));
    expect(core.calls('settings_update').length).toBe(1);
    expect(closes).toEqual([]);
    expect(within(screen.getByTestId('settings-dialog')).getByRole('alert').textContent).toBe('Base URL must start with http:// or https://.');
  });

  it("shows the section's message in the footer", async () => {
    installFakeCore({ ...baseCore, ai_provider_test: () => ({ ok: true, models: ['gpt-4o-mini'], defaultModel: 'gpt-4o-mini' }), ai_status: () => status });
    await openDialogOnAi();
    await act(async () => fireEvent.click(within(screen.getByTestId('ai-key-card-openai')).getByText('Test')));
    expect(screen.getByTestId('ai-settings-message').closest('footer')).not.toBeNull();
    expect(screen.getByTestId('ai-settings-message').textContent).toBe('OpenAI OK — 1 model loaded.');
  });
});

describe('opening the settings dialog', () => {
  it('starts each opening on General and keeps a section chosen while it is open', async () => {
    installFakeCore(baseCore);
    useAssistantStore.setState({ settings: someAiSettings(), status });
    const dialog = (open: boolean) => <SettingsDialog open={open} onOpenChange={() => {}} />;
    const view = renderView(dialog(false));
    await act(async () => view.rerender(dialog(true)));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Korvelt AI' })));
    await act(async () => view.rerender(dialog(true)));
    expect(screen.getByRole('button', { name: 'Korvelt AI' }).getAttribute('aria-current')).toBe('page');
    await act(async () => view.rerender(dialog(false)));
    await act(async () => view.rerender(dialog(true)));
    expect(screen.getByRole('button', { name: 'General' }).getAttribute('aria-current')).toBe('page');
  });
});

describe('switching sections', () => {
  it('shows each section from its top, whatever the last one was scrolled to', async () => {
    installFakeCore(baseCore);
    useAssistantStore.setState({ settings: someAiSettings(), status });
    await act(async () => {
      renderView(<SettingsDialog open onOpenChange={() => {}} />);
    });
    const body = screen.getByTestId('dialog-body');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Korvelt AI' })));
    body.scrollTop = 1800;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Deploy' })));
    expect(screen.getByRole('region', { name: 'Korvelt Deploy' })).toBeTruthy();
    expect(body.scrollTop).toBe(0);
    // A choice of the section already shown leaves the reader where they are.
    body.scrollTop = 40;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Deploy' })));
    expect(body.scrollTop).toBe(40);
  });
});
