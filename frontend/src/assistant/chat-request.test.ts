import { describe, expect, it } from 'vitest';
import type { AiSettings } from '../lib/ai-records';
import { someAiSettings } from '../test-support/ai-records';
import { aHost } from '../test-support/records';
import { activeSessionOf, buildChatRequest, chooseContext, contextBadge, wantsStream } from './chat-request';

const settings = (fields: Partial<AiSettings> = {}) => someAiSettings({ defaultProvider: null, ...fields });

describe('the terminal text sent as context', () => {
  it.each([
    ['a pin wins over a selection', 'pin', 'sel', 'out', { source: 'selection', text: 'pin' }, 'out'],
    ['the selection comes next', null, 'sel', 'out', { source: 'selection', text: 'sel' }, 'out'],
    ['then the recent output, in both places', null, null, 'out', { source: 'scrollback', text: 'out' }, 'out'],
    ['a pin without any output still goes', 'pin', null, null, { source: 'selection', text: 'pin' }, null],
    ['nothing at all sends neither', null, null, null, null, null],
  ])('%s', (_why, pin, selection, recent, expectedSelection, expectedRecent) => {
    expect(chooseContext(pin, selection, recent)).toEqual({ selection: expectedSelection, recentOutput: expectedRecent });
  });
});

describe('asking for a stream', () => {
  it.each([
    ['no provider set counts as the streaming one', settings(), true],
    ['the streaming provider', settings({ defaultProvider: 'openai' }), true],
    ['another provider', settings({ defaultProvider: 'echo' }), false],
    ['a disabled assistant', settings({ enabled: false }), false],
    ['settings not loaded yet', null, false],
  ])('%s', (_why, value, expected) => {
    expect(wantsStream(value)).toBe(expected);
  });
});

describe('the chat request', () => {
  it('sends all twenty keys, null where the page has nothing', () => {
    const request = buildChatRequest({
      mode: 'ask',
      userMessage: 'why?',
      host: null,
      session: null,
      context: { selection: null, recentOutput: null },
      settings: null,
      conversationId: null,
      stream: false,
    });
    expect(Object.keys(request).sort()).toHaveLength(20);
    expect(request).toMatchObject({ host: null, session: null, compareTargets: [], planFollowUp: null, includeHostNotes: null, deployProfileId: null });
  });

  it('describes the host without its group, and takes provider, model and notes from the settings', () => {
    const host = aHost({ id: 'h9', label: 'db', tags: ['prod'], groupId: 'g1', authMethod: 'password' });
    const request = buildChatRequest({
      mode: 'fix',
      userMessage: 'disk full',
      host,
      session: activeSessionOf({ kind: 'ssh', title: 'db' }, 's1'),
      context: chooseContext(null, null, 'df -h'),
      settings: settings({ defaultProvider: 'anthropic', defaultModel: 'm1', config: { includeHostNotes: true } }),
      conversationId: 'c1',
      stream: false,
      followUp: { executedCommand: 'df -h' },
    });
    expect(request.host).toEqual({ hostId: 'h9', label: 'db', address: 'web.example.com', port: 22, username: 'ops', tags: ['prod'], authMethod: 'password' });
    expect(request.host).not.toHaveProperty('group');
    expect(request).toMatchObject({
      session: { sessionId: 's1', kind: 'ssh', title: 'db' },
      provider: 'anthropic',
      model: 'm1',
      includeHostNotes: true,
      conversationId: 'c1',
      planFollowUp: true,
      executedCommand: 'df -h',
    });
  });

  it('has no session without a tab or without a session id', () => {
    expect(activeSessionOf(null, 's1')).toBeNull();
    expect(activeSessionOf({ kind: 'local', title: 'Local' }, null)).toBeNull();
  });
});

describe('the context badge', () => {
  const none = { selection: null, recentOutput: null };
  it.each([
    ['a pin of 100 characters shows its first 48 and an ellipsis', 'x'.repeat(100), none, 'web', `Selection pinned: ${'x'.repeat(48)}…`],
    ['a short pin is shown whole', '  ls  ', none, null, 'Selection pinned: ls'],
    ['a selection', null, chooseContext(null, 'sel', null), 'web', 'Terminal selection attached'],
    ['scrollback', null, chooseContext(null, null, 'out'), 'web', 'Recent scrollback attached'],
    ['only a host', null, none, 'web', 'Host: web'],
    ['nothing', null, none, null, 'No session context'],
  ])('%s', (_why, pin, context, host, expected) => {
    expect(contextBadge(pin, context, host)).toBe(expected);
  });
});
