// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useAssistantStore } from '../assistant/assistant-store';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { aChatResult, someAiSettings } from '../test-support/ai-records';
import { installFakeCore } from '../test-support/fake-core';
import { fakeScreen } from '../test-support/fake-screen';
import { renderView } from '../test-support/render';
import { QuickCommandBar } from './QuickCommandBar';
import { useQuickCommandStore } from './quick-command-store';

let terminal: ReturnType<typeof fakeScreen>;

beforeEach(() => {
  resetSessionStore();
  const tab = newTab('local', 'Local', newPane('local', { sessionId: 'l1', hostLabel: 'Local', status: 'connected' }), { id: 't' });
  useSessionStore.setState({ tabs: [tab], activeTabId: 't', activeSessionId: 'l1' });
  useAssistantStore.setState({ settings: someAiSettings({ enabled: true }) });
  useQuickCommandStore.setState({ open: false, text: '', busy: false, error: null, confirming: null });
  terminal = fakeScreen('l1', '$ ');
});

afterEach(() => terminal.leave());

async function openBar() {
  renderView(<QuickCommandBar />);
  await act(async () => useQuickCommandStore.getState().openBar());
}

describe('the quick command bar', () => {
  it.each([
    ['after the command is inserted, so Enter at the prompt runs it', 'Insert command'],
    ['after Cancel too, where the user came from', 'Cancel'],
  ])('gives the keyboard back to the terminal %s', async (_why, button) => {
    const core = installFakeCore({ ai_chat_send: () => aChatResult({ assistantText: '```bash\nuptime\n```' }), local_pty_write: () => null });
    await openBar();
    fireEvent.change(screen.getByLabelText('Describe the command you need…'), { target: { value: 'how long is it up' } });
    expect(terminal.focused()).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: button })));
    expect(screen.queryByTestId('quick-command')).toBeNull();
    // The dialog hands focus back on a later turn of the event loop.
    await waitFor(() => expect(terminal.focused()).toBe(true));
    expect(core.calls('local_pty_write')).toEqual(button === 'Cancel' ? [] : [{ sessionId: 'l1', data: 'uptime' }]);
  });
});
