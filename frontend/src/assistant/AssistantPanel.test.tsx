// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { createRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { aChatResult, aPlan, someAiSettings } from '../test-support/ai-records';
import { installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { AssistantPanel } from './AssistantPanel';
import { resetAssistantStore, useAssistantStore, type AssistantMessage, type AssistantStore } from './assistant-store';
import { FIX_PROMPT } from './modes';

const answer = (content: string, fields: Partial<AssistantMessage> = {}): AssistantMessage => ({ id: 'ai-msg-9', role: 'assistant', content, ...fields });

/** Rendered once its toolkit prompts have loaded. */
async function renderPanel(state: Partial<AssistantStore> = {}) {
  useAssistantStore.setState({ panelOpen: true, settings: someAiSettings(), ...state });
  await act(async () => {
    renderView(<AssistantPanel workArea={createRef()} />);
  });
}

beforeEach(() => {
  resetAssistantStore();
  installFakeCore({ toolkit_prompts_list: () => [], ai_chat_send: () => aChatResult({ assistantText: 'Done.' }) });
});

describe('answers in the thread', () => {
  it('shows HTML in an answer as text and runs none of it', async () => {
    await renderPanel({ messages: [answer('Look <img src=x onerror="alert(1)"> <script>alert(2)</script> here')] });
    const thread = screen.getByTestId('ai-thread');
    expect(thread.querySelector('img, script')).toBeNull();
    expect(thread.textContent).toContain('<img src=x onerror="alert(1)">');
  });

  it.each([
    ['an https link opens in the browser', '[docs](https://docs.example.com/a)', 'https://docs.example.com/a'],
    ['a mail link too', '[mail](mailto:ops@example.com)', 'mailto:ops@example.com'],
  ])('%s, never in this window', async (_why, markdown, url) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await renderPanel({ messages: [answer(markdown)] });
    const link = screen.getByRole('link');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
    expect(link.getAttribute('rel')).toContain('noreferrer');
  });

  it.each([
    ['a script link', '[click](javascript:alert(1))'],
    ['a file link', '[passwd](file:///etc/passwd)'],
    ['a page of the app', '[home](korvelt://localhost/)'],
  ])('turns %s into plain text', async (_why, markdown) => {
    await renderPanel({ messages: [answer(markdown)] });
    expect(screen.queryByRole('link')).toBeNull();
  });

  it('shows control characters of an answer visibly', async () => {
    await renderPanel({ messages: [answer('before\u001b[31mred\u202eafter')] });
    expect(screen.getByTestId('ai-thread').textContent).toContain('before\u241b[31mred⟨U+202E⟩after');
  });

  it('hides a pending answer that has nothing yet and shows the thinking bar instead', async () => {
    await renderPanel({ busy: true, messages: [{ id: 'u', role: 'user', content: 'hi' }, answer('')] });
    expect(screen.getAllByTestId('ai-message')).toHaveLength(1);
    expect(screen.getByTestId('ai-thinking').textContent).toContain('Thinking…');
  });
});

describe('plan cards', () => {
  it('shows a hidden carriage return in a proposed command', async () => {
    await renderPanel({ messages: [answer('x', { plans: [aPlan({ command: 'ls\rrm -rf ~' })] })] });
    expect(screen.getByTestId('plan-command').textContent).toBe('ls\u240drm -rf ~');
  });

  it('offers no approval for a destructive command, but still a copy', async () => {
    await renderPanel({ messages: [answer('x', { plans: [aPlan({ command: 'rm -rf /srv', risk: 'destructive' })] })] });
    const card = screen.getByTestId('plan-card');
    expect(within(card).getByTestId('plan-risk').textContent).toBe('destructive risk');
    const approve = within(card).getByRole('button', { name: 'Approve & Run' });
    expect(approve).toHaveProperty('disabled', true);
    expect(approve.getAttribute('title')).toBe('Destructive actions require manual copy/run');
    expect(within(card).getByRole('button', { name: 'Copy' })).toHaveProperty('disabled', false);
  });

  it('asks for approval of an edit that turns a command destructive before running it', async () => {
    const plan = aPlan({ id: 'p1', command: 'ls /srv' });
    const core = installFakeCore({ toolkit_prompts_list: () => [], ai_plan_approve: (a) => a.decision, ai_plan_execute: () => null });
    await renderPanel({ mode: 'plan', messages: [answer('x', { plans: [plan] })], pendingPlans: [plan] });
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    fireEvent.change(screen.getByLabelText('Edit command'), { target: { value: 'rm -rf /srv' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save edit' })));
    expect(screen.getByRole('alert').textContent).toContain('The edited command is destructive.');
    expect(core.calls('ai_plan_execute')).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Approve edited command' })));
    expect(core.calls('ai_plan_execute')[0]?.command).toBe('rm -rf /srv\n');
    expect(screen.getByText('Edited and ran on terminal')).toBeTruthy();
  });
});

describe('the snippet proposal card', () => {
  const proposal = { name: 'list-logs', command: 'ls /var/log\rrm -rf ~', description: 'Generated by Korvelt AI' };

  it('shows the name and the command with its hidden characters, and dismisses', async () => {
    await renderPanel({ messages: [answer('x', { snippetProposal: proposal })] });
    const card = screen.getByTestId('snippet-proposal');
    expect(within(card).getByText('Save generated snippet?')).toBeTruthy();
    expect(within(card).getByText('list-logs')).toBeTruthy();
    expect(card.querySelector('pre')?.textContent).toBe('ls /var/log\u240drm -rf ~');
    fireEvent.click(within(card).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('snippet-proposal')).toBeNull();
  });

  it('saves once however often it is clicked while saving', async () => {
    let finish: (value: unknown) => void = () => {};
    const core = installFakeCore({ toolkit_prompts_list: () => [], snippets_create: () => new Promise((resolve) => (finish = resolve)) });
    await renderPanel({ messages: [answer('x', { snippetProposal: proposal })] });
    const save = screen.getByRole('button', { name: 'Save snippet' });
    fireEvent.click(save);
    fireEvent.click(save);
    expect(save).toHaveProperty('disabled', true);
    await act(async () => finish({ id: 's1', ...proposal, tags: ['ai'], sortOrder: 0, createdAt: 1, updatedAt: 1 }));
    expect(core.calls('snippets_create')).toHaveLength(1);
    expect(screen.queryByTestId('snippet-proposal')).toBeNull();
  });
});

describe('the composer', () => {
  it('sends on Enter but not on Shift+Enter', async () => {
    const core = installFakeCore({ toolkit_prompts_list: () => [], ai_chat_send: () => aChatResult() });
    await renderPanel();
    const box = screen.getByLabelText('Message Korvelt AI');
    fireEvent.change(box, { target: { value: 'first line' } });
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true });
    expect(core.calls('ai_chat_send')).toHaveLength(0);
    await act(async () => fireEvent.keyDown(box, { key: 'Enter' }));
    expect(core.calls('ai_chat_send')).toHaveLength(1);
  });

  it('fills an empty composer with the prompt of fix mode', async () => {
    await renderPanel();
    fireEvent.click(screen.getByRole('button', { name: 'Fix' }));
    expect(screen.getByLabelText('Message Korvelt AI')).toHaveProperty('value', FIX_PROMPT);
    expect(screen.getByRole('button', { name: 'Propose fix' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Message Korvelt AI'), { target: { value: '' } });
    expect(screen.getByLabelText('Message Korvelt AI')).toHaveProperty('value', '');
    expect(screen.getByRole('button', { name: 'Propose fix' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Fix' }));
    expect(screen.getByLabelText('Message Korvelt AI')).toHaveProperty('value', FIX_PROMPT);
  });

  it('fills the prompt again once an answer has arrived', async () => {
    await renderPanel({ mode: 'fix' });
    const box = screen.getByLabelText('Message Korvelt AI');
    fireEvent.change(box, { target: { value: 'nginx returns 502' } });
    act(() => fireEvent.click(screen.getByRole('button', { name: 'Propose fix' })));
    expect(box).toHaveProperty('value', '');
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 10));
    });
    expect(box).toHaveProperty('value', FIX_PROMPT);
  });

  it('says the assistant is disabled and locks the composer', async () => {
    await renderPanel({ settings: someAiSettings({ enabled: false }) });
    expect(screen.getByRole('alert').textContent).toBe('Korvelt AI is disabled. Enable it in Settings → Korvelt AI.');
    expect(screen.getByLabelText('Message Korvelt AI')).toHaveProperty('disabled', true);
  });

  it('offers toolkit prompts when there are any and puts the chosen one in the draft', async () => {
    installFakeCore({ toolkit_prompts_list: () => [{ toolkitId: 't', promptId: 'p', label: 'Nginx triage', text: 'Check nginx.' }] });
    await renderPanel();
    fireEvent.change(screen.getByLabelText('Toolkit prompt'), { target: { value: 't/p' } });
    expect(screen.getByLabelText('Message Korvelt AI')).toHaveProperty('value', 'Check nginx.');
  });
});
