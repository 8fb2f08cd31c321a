import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useHostStore } from '../hosts/host-store';
import type { ChatRequest } from '../lib/ai-records';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { useViewStateStore } from '../stores/view-state-store';
import { aChatResult, someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { fakeScreen } from '../test-support/fake-screen';
import { aHost } from '../test-support/records';
import { AI_TEXTS, askAboutSelection, resetAssistantStore, useAssistantStore } from './assistant-store';
import { FIX_PROMPT } from './modes';

const ai = () => useAssistantStore.getState();
const sent = (core: ReturnType<typeof installFakeCore>, i = 0) => core.calls('ai_chat_send')[i]?.request as ChatRequest;

function focusSshTab(sessionId = 's1') {
  const tab = newTab('ssh', 'web', newPane('ssh', { sessionId, hostId: 'h1', hostLabel: 'web', status: 'connected' }));
  useSessionStore.setState({ tabs: [tab], activeTabId: tab.id, activeSessionId: sessionId });
  useHostStore.setState({ hosts: [aHost({ id: 'h1', label: 'web' })] });
  useViewStateStore.setState({ activeHostId: 'h1' });
}

/** A send that answers only when the test says so. */
function heldSend() {
  let answer: (value: unknown) => void = () => {};
  let refuse: (reason: unknown) => void = () => {};
  const reply = new Promise((resolve, reject) => {
    answer = resolve;
    refuse = reject;
  });
  return { reply, answer: (v: unknown) => answer(v), refuse: (r: unknown) => refuse(r) };
}

let screen: ReturnType<typeof fakeScreen> | null = null;

beforeEach(() => {
  resetAssistantStore();
  resetSessionStore();
  useViewStateStore.setState({ activeHostId: null });
  useHostStore.setState({ hosts: [] });
});

afterEach(() => {
  screen?.leave();
  screen = null;
});

describe('sending a message', () => {
  it('sends the focused host, session and scrollback, and shows the answer with its plans', async () => {
    focusSshTab();
    screen = fakeScreen('s1', '$ df -h\n/dev/sda1 99%');
    useAssistantStore.setState({ settings: someAiSettings() });
    const plan = { id: 'p1' } as never;
    const core = installFakeCore({ ai_chat_send: () => aChatResult({ conversationId: 'c9', assistantText: 'Disk is full.', plans: [plan] }) });
    ai().setDraft('  why is it slow?  ');
    await ai().send();

    expect(sent(core)).toMatchObject({
      mode: 'ask',
      userMessage: 'why is it slow?',
      host: { hostId: 'h1', label: 'web' },
      session: { sessionId: 's1', kind: 'ssh', title: 'web' },
      selection: { source: 'scrollback', text: '$ df -h\n/dev/sda1 99%' },
      stream: false,
      conversationId: null,
    });
    expect(ai().messages.map((m) => [m.role, m.content])).toEqual([
      ['user', 'why is it slow?'],
      ['assistant', 'Disk is full.'],
    ]);
    expect(ai()).toMatchObject({ busy: false, conversationId: 'c9', draft: '', timelineRefreshKey: 1 });
    expect(ai().pendingPlans).toEqual([plan]);
  });

  it('takes the host and session of the focused tab, not the sidebar or an earlier tab', async () => {
    const web = newTab('ssh', 'web', newPane('ssh', { sessionId: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' }));
    const local = newTab('local', 'Local', newPane('local', { sessionId: 'l1', status: 'connected' }));
    useHostStore.setState({ hosts: [aHost({ id: 'h1', label: 'web' }), aHost({ id: 'h2', label: 'db' })] });
    // The sidebar still shows the SSH host when the local tab is focused.
    useSessionStore.setState({ tabs: [web, local], activeTabId: local.id, activeSessionId: 'l1' });
    useViewStateStore.setState({ activeHostId: 'h1' });
    useAssistantStore.setState({ settings: someAiSettings() });
    const core = installFakeCore({ ai_chat_send: () => aChatResult() });
    await ai().send({ text: 'what is this machine?' });
    expect(sent(core, 0)).toMatchObject({ host: null, session: { sessionId: 'l1', kind: 'local', title: 'Local' } });

    // A later SSH tab, opened while the sidebar chose nothing and the session store still names the local one.
    const db = newTab('ssh', 'db', newPane('ssh', { sessionId: 's2', hostId: 'h2', hostLabel: 'db', status: 'connected' }));
    useSessionStore.setState({ tabs: [web, local, db], activeTabId: db.id, activeSessionId: 'l1' });
    useViewStateStore.setState({ activeHostId: null });
    await ai().send({ text: 'and this one?' });
    expect(sent(core, 1)).toMatchObject({ host: { hostId: 'h2', label: 'db' }, session: { sessionId: 's2', kind: 'ssh', title: 'db' } });
  });

  it('continues the conversation it is in', async () => {
    useAssistantStore.setState({ settings: someAiSettings(), conversationId: 'c1' });
    const core = installFakeCore({ ai_chat_send: () => aChatResult({ conversationId: 'c1' }) });
    await ai().send({ text: 'and now?' });
    expect(sent(core).conversationId).toBe('c1');
  });

  it('streams deltas into the pending answer, which the result then replaces', async () => {
    useAssistantStore.setState({ settings: someAiSettings({ defaultProvider: 'openai' }) });
    const held = heldSend();
    const core = installFakeCore({ ai_chat_send: () => held.reply });
    const sending = ai().send({ text: 'hello' });
    await Promise.resolve();
    expect(sent(core).stream).toBe(true);
    ai().applyStream({ runId: 'r', conversationId: 'c', delta: 'Hel' });
    ai().applyStream({ runId: 'r', conversationId: 'c', delta: 'lo' });
    expect(ai().messages.at(-1)).toMatchObject({ role: 'assistant', content: 'Hello' });
    held.answer(aChatResult({ assistantText: 'Hello there.' }));
    await sending;
    expect(ai().messages.at(-1)?.content).toBe('Hello there.');
    ai().applyStream({ runId: 'r', conversationId: 'c', delta: ' late' });
    expect(ai().messages.at(-1)?.content).toBe('Hello there.');
  });

  it.each([
    ['a failure with its message', coreError('VALIDATION', 'Set a base URL for the OpenAI-compatible provider.'), 'Set a base URL for the OpenAI-compatible provider.'],
    ['a failure without one', coreError('UNKNOWN', ''), AI_TEXTS.requestFailed],
  ])('clears busy when the send settles with %s', async (_why, failure, shown) => {
    useAssistantStore.setState({ settings: someAiSettings() });
    installFakeCore({
      ai_chat_send: () => {
        throw failure;
      },
    });
    await ai().send({ text: 'hello' });
    expect(ai()).toMatchObject({ busy: false, error: shown, streamingMessageId: null });
    expect(ai().messages.map((m) => m.role)).toEqual(['user']);
  });

  it('shows an "ai:error" at once and ends busy when the send settles', async () => {
    useAssistantStore.setState({ settings: someAiSettings() });
    const held = heldSend();
    installFakeCore({ ai_chat_send: () => held.reply });
    const sending = ai().send({ text: 'hello' });
    await Promise.resolve();
    ai().applyError({ runId: 'r', conversationId: 'c', message: 'The provider refused the key.' });
    expect(ai()).toMatchObject({ busy: true, error: 'The provider refused the key.' });
    held.refuse(coreError('VALIDATION', 'The provider refused the key.'));
    await sending;
    expect(ai()).toMatchObject({ busy: false, error: 'The provider refused the key.' });
  });

  it('sends nothing while the assistant is disabled, or for a blank message', async () => {
    const core = installFakeCore({ ai_chat_send: () => aChatResult() });
    useAssistantStore.setState({ settings: someAiSettings({ enabled: false }) });
    await ai().send({ text: 'hello' });
    expect(ai().error).toBe('Enable Korvelt AI in Settings before sending messages.');
    useAssistantStore.setState({ settings: someAiSettings(), error: null });
    await ai().send({ text: '   ' });
    expect(core.calls('ai_chat_send')).toHaveLength(0);
    expect(ai().messages).toHaveLength(0);
  });

  it('fetches the context preview first when asked to, and sends even when it fails', async () => {
    useAssistantStore.setState({ settings: someAiSettings({ previewContext: true }) });
    const core = installFakeCore({
      ai_context_preview: () => {
        throw coreError('DATABASE', 'The local database operation failed. Please try again.');
      },
      ai_chat_send: () => aChatResult(),
    });
    await ai().send({ text: 'hello' });
    expect(core.calls('ai_context_preview')).toHaveLength(1);
    expect(core.calls('ai_chat_send')).toHaveLength(1);
    expect(ai().error).toBeNull();
  });

  it('drops an answer for a thread the user replaced meanwhile', async () => {
    useAssistantStore.setState({ settings: someAiSettings() });
    const held = heldSend();
    installFakeCore({ ai_chat_send: () => held.reply });
    const sending = ai().send({ text: 'hello' });
    await Promise.resolve();
    ai().setMode('plan');
    held.answer(aChatResult({ conversationId: 'old', assistantText: 'late' }));
    await sending;
    expect(ai().conversationId).toBeNull();
    expect(ai().messages.some((m) => m.content === 'late')).toBe(false);
    expect(ai().busy).toBe(false);
  });
});

describe('the context of a message', () => {
  it.each([
    ['a pin, with the recent output beside it', 'pinned', 'sel', { source: 'selection', text: 'pinned' }],
    ['the selection when nothing is pinned', null, 'sel', { source: 'selection', text: 'sel' }],
  ])('%s', async (_why, pin, selection, expected) => {
    focusSshTab();
    screen = fakeScreen('s1', 'out');
    screen.select(selection);
    useAssistantStore.setState({ settings: someAiSettings(), pinnedSelection: pin });
    const core = installFakeCore({ ai_chat_send: () => aChatResult() });
    await ai().send({ text: 'x' });
    expect(sent(core)).toMatchObject({ selection: expected, recentOutput: 'out' });
    expect(ai().pinnedSelection).toBeNull();
  });

  it('lets a view that is not a terminal ask about a host of its own, without a session', async () => {
    focusSshTab();
    useAssistantStore.setState({ settings: someAiSettings() });
    const core = installFakeCore({ ai_chat_send: () => aChatResult() });
    await ai().send({ text: 'explain', host: aHost({ id: 'h7', label: 'api' }), withoutSession: true, deployProfileId: 'dp1' });
    expect(sent(core)).toMatchObject({ host: { hostId: 'h7' }, session: null, deployProfileId: 'dp1' });
  });
});

describe('modes, threads and the terminal menu', () => {
  it('starts a new conversation when the mode changes', () => {
    useAssistantStore.setState({ conversationId: 'c1', draft: 'typed', error: 'old', planFollowUpCount: 3 });
    ai().setMode('fix');
    expect(ai()).toMatchObject({ mode: 'fix', conversationId: null, draft: '', error: null, planFollowUpCount: 0 });
  });

  it('seeds an ask about a selection with the selection pinned, and opens the panel', () => {
    askAboutSelection('  error: disk full \n', 'ask');
    expect(ai()).toMatchObject({
      mode: 'ask',
      panelOpen: true,
      pinnedSelection: 'error: disk full',
      draft: 'Help me with this terminal selection:\n\n```\nerror: disk full\n```',
    });
    askAboutSelection('oops', 'fix');
    expect(ai()).toMatchObject({ mode: 'fix', draft: FIX_PROMPT, pinnedSelection: 'oops' });
  });

  it('loads a conversation with its mode and messages and opens the panel', async () => {
    installFakeCore({
      ai_chat_get: () => ({
        conversation: { id: 'c5', mode: 'analyze' },
        messages: [
          { id: 'm1', role: 'user', content: 'hi' },
          { id: 'm2', role: 'assistant', content: 'hello' },
        ],
      }),
    });
    useAssistantStore.setState({ pendingPlans: [{ id: 'p' } as never], planFollowUpCount: 2 });
    await ai().loadConversation('c5');
    expect(ai()).toMatchObject({ conversationId: 'c5', mode: 'fix', panelOpen: true, pendingPlans: [], planFollowUpCount: 0 });
    expect(ai().messages.map((m) => m.content)).toEqual(['hi', 'hello']);
  });

  it('reports a settings or status load failure with its own sentence', async () => {
    installFakeCore({
      ai_settings_get: () => {
        throw coreError('DATABASE', '');
      },
      ai_status: () => ({ enabled: false, localOnly: false, providers: [], providersWithKeys: [] }),
    });
    await ai().refresh();
    expect(ai()).toMatchObject({ settings: null, settingsError: 'Could not load AI settings.', error: 'Could not load AI settings.' });
    installFakeCore({
      ai_settings_get: () => someAiSettings(),
      ai_status: () => {
        throw 'nope';
      },
    });
    await ai().refresh();
    expect(ai()).toMatchObject({ settingsError: null, error: 'nope' });
  });
});
