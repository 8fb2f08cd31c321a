import { beforeEach, describe, expect, it } from 'vitest';
import { useAssistantStore } from '../assistant/assistant-store';
import { useNotificationStore } from '../frame/notification-store';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { aChatResult, someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { useQuickCommandStore } from './quick-command-store';

const store = () => useQuickCommandStore.getState();

function openLocalShell() {
  const tab = newTab('local', 'Local', newPane('local', { sessionId: 'l1', hostLabel: 'Local', status: 'connected' }), { id: 't' });
  useSessionStore.setState({ tabs: [tab], activeTabId: 't', activeSessionId: 'l1' });
}

beforeEach(() => {
  resetSessionStore();
  useNotificationStore.setState({ notifications: [] });
  useAssistantStore.setState({ settings: someAiSettings({ enabled: true }) });
  useQuickCommandStore.setState({ open: false, text: '', busy: false, error: null, confirming: null });
});

describe('opening', () => {
  it.each([
    ['without a session', false, true, 'No active session'],
    ['with the assistant off', true, false, 'Korvelt AI is disabled'],
  ])('%s only tells why', (_why, session, enabled, title) => {
    installFakeCore();
    if (session) openLocalShell();
    useAssistantStore.setState({ settings: someAiSettings({ enabled }) });
    store().openBar();
    expect(store().open).toBe(false);
    expect(useNotificationStore.getState().notifications.map((n) => [n.title, n.tone])).toEqual([[title, 'error']]);
  });
});

describe('generating', () => {
  it('asks for a quick command and writes it at the prompt without a line feed', async () => {
    const core = installFakeCore({
      ai_chat_send: () => aChatResult({ assistantText: "Here's the listing:\n```bash\nls -la /srv\n```" }),
      local_pty_write: () => null,
    });
    openLocalShell();
    store().openBar();
    store().setText('list /srv');
    await store().generate();
    expect(core.calls('ai_chat_send')[0]).toMatchObject({ request: { mode: 'generate', generateKind: 'quick_command', stream: false, userMessage: 'list /srv', conversationId: null } });
    expect(core.calls('local_pty_write')).toEqual([{ sessionId: 'l1', data: 'ls -la /srv' }]);
    expect(store().open).toBe(false);
  });

  it('holds a destructive command for "Insert anyway"', async () => {
    const core = installFakeCore({ ai_chat_send: () => aChatResult({ assistantText: '`sudo reboot`' }), local_pty_write: () => null });
    openLocalShell();
    store().openBar();
    store().setText('restart the box');
    await store().generate();
    expect(store().confirming).toBe('sudo reboot');
    expect(core.calls('local_pty_write')).toEqual([]);
    await store().insert(store().confirming!);
    expect(core.calls('local_pty_write')).toEqual([{ sessionId: 'l1', data: 'sudo reboot' }]);
  });

  it('drops an answer that arrives after the bar was closed, also when it was opened again meanwhile', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const core = installFakeCore({ ai_chat_send: () => new Promise((resolve) => (answer = resolve)), local_pty_write: () => null });
    openLocalShell();
    store().openBar();
    store().setText('list /srv');
    const generating = store().generate();
    store().close();
    store().openBar();
    answer(aChatResult({ assistantText: '`ls -la /srv`' }));
    await generating;
    expect(core.calls('local_pty_write')).toEqual([]);
    expect(store()).toMatchObject({ open: true, busy: false, confirming: null, error: null });
  });

  it.each<[string, () => unknown, string, string]>([
    ['a blank description', () => aChatResult(), '  ', 'Enter a command description.'],
    ['an answer without a command', () => aChatResult({ assistantText: '' }), 'x', 'Could not extract a command from the AI response.'],
    ['a rate limit', () => { throw coreError('AI', 'Provider answered 429.'); }, 'x', 'Provider rate limit reached. Wait a moment or check your account quota.'],
  ])('shows %s under the field', async (_why, answer, text, expected) => {
    installFakeCore({ ai_chat_send: answer });
    openLocalShell();
    store().openBar();
    store().setText(text);
    await store().generate();
    expect(store()).toMatchObject({ open: true, busy: false, error: expected });
  });
});
