import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { AiPlan, ChatRequest } from '../lib/ai-records';
import { aChatResult, aPlan, anMcpPlan, someAiSettings } from '../test-support/ai-records';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { fakeScreen } from '../test-support/fake-screen';
import { resetAssistantStore, useAssistantStore, type AssistantMessage } from './assistant-store';
import type { WaitClock } from './follow-up';
import { useSnippetStore } from '../snippets/snippet-store';
import { aSnippet } from '../test-support/records';
import { decidePlan, dismissMemoryProposal, dismissSnippetProposal, saveMemoryProposal, saveSnippetProposal } from './plan-actions';
import { PLAN_TEXTS } from './plan-rules';

const SESSION = 'session-1234567890';
const ai = () => useAssistantStore.getState();
const noFocus = { host: null, session: null };

/** Time passes only while the follow-up sleeps; the screen changes at set moments. */
function clockWithScreen(screen: ReturnType<typeof fakeScreen>, changes: Array<[number, string]>): WaitClock {
  let now = 0;
  return {
    now: () => now,
    sleep: async (ms) => {
      now += ms;
      for (const [at, text] of changes) if (now >= at) screen.show(text);
    },
  };
}

function showPlans(...plans: AiPlan[]) {
  const message: AssistantMessage = { id: 'ai-msg-1', role: 'assistant', content: 'Try this.', plans };
  useAssistantStore.setState({ messages: [message], pendingPlans: plans, settings: someAiSettings(), mode: 'fix' });
}

function planCore(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  return installFakeCore({
    ai_plan_approve: (args) => args.decision,
    ai_plan_execute: () => null,
    ai_chat_send: () => aChatResult({ assistantText: 'Next.', plans: [aPlan({ id: 'n1' }), aPlan({ id: 'n2' }), aPlan({ id: 'n3' })] }),
    ...extra,
  });
}

let screen: ReturnType<typeof fakeScreen>;

beforeEach(() => {
  resetAssistantStore();
  screen = fakeScreen(SESSION, '$ ');
});

afterEach(() => screen.leave());

const planOf = (id: string) => ai().messages.flatMap((m) => m.plans ?? []).find((p) => p.id === id);

describe('deciding on a command plan', () => {
  it('records the approval, runs the command with a line end, then follows up with its output', async () => {
    showPlans(aPlan({ id: 'p1', command: 'uptime' }));
    useAssistantStore.setState({ clock: clockWithScreen(screen, [[400, '$ uptime\n 11:00 up 3 days\n$ ']]) });
    const core = planCore();
    await decidePlan('p1', 'approved', 'uptime', noFocus);

    expect(core.calls('ai_plan_approve')).toEqual([{ decision: { planId: 'p1', outcome: 'approved', command: 'uptime' } }]);
    expect(core.calls('ai_plan_execute')).toEqual([{ planId: 'p1', sessionId: SESSION, sessionKind: 'ssh', command: 'uptime\n' }]);
    expect(planOf('p1')).toMatchObject({ decision: 'approved', resolvedCommand: 'uptime' });
    expect(ai().pendingPlans.map((p) => p.id)).toEqual(['n1']);

    const request = core.calls('ai_chat_send')[0]?.request as ChatRequest;
    expect(request).toMatchObject({
      planFollowUp: true,
      executedCommand: 'uptime',
      stream: false,
      selection: { source: 'command_output', text: 'uptime\n 11:00 up 3 days\n$' },
      recentOutput: 'uptime\n 11:00 up 3 days\n$',
    });
    expect(request.userMessage).toContain('Terminal output:\n```\nuptime\n 11:00 up 3 days\n$\n```');
    const followUp = ai().messages.find((m) => m.planFollowUp);
    expect(followUp).toMatchObject({ executedCommand: 'uptime', commandOutput: 'uptime\n 11:00 up 3 days\n$', content: 'Command finished — analyzing output…' });
    expect(ai().messages.at(-1)?.plans?.map((p) => p.id)).toEqual(['n1']);
    expect(ai()).toMatchObject({ busy: false, planFollowUpCount: 1, planActionBusyId: null });
  });

  it('follows up after the 25-second limit, and a second wait, when the output never moves past the echo', async () => {
    showPlans(aPlan({ id: 'p1', command: 'sleep 100' }));
    useAssistantStore.setState({ clock: clockWithScreen(screen, [[400, '$ sleep 100']]) });
    const core = planCore();
    await decidePlan('p1', 'approved', 'sleep 100', noFocus);
    const request = core.calls('ai_chat_send')[0]?.request as ChatRequest;
    expect(request.selection).toEqual({ source: 'command_output', text: 'sleep 100' });
  });

  it.each([
    ['in plan mode', { mode: 'plan' as const }],
    ['with continuing switched off', { settings: someAiSettings({ config: { autoContinueAfterPlan: false } }) }],
    ['after five follow-ups for one message', { planFollowUpCount: 5 }],
  ])('runs but sends no follow-up %s', async (_why, state) => {
    showPlans(aPlan({ id: 'p1' }));
    useAssistantStore.setState(state);
    const core = planCore();
    await decidePlan('p1', 'approved', 'uptime', noFocus);
    expect(core.calls('ai_plan_execute')).toHaveLength(1);
    expect(core.calls('ai_chat_send')).toHaveLength(0);
  });

  it('runs the edited text when an edit is saved', async () => {
    showPlans(aPlan({ id: 'p1', command: 'uptime' }));
    useAssistantStore.setState({ mode: 'plan' });
    const core = planCore();
    await decidePlan('p1', 'edited', 'uptime -p', noFocus);
    expect(core.calls('ai_plan_approve')[0]?.decision).toEqual({ planId: 'p1', outcome: 'edited', command: 'uptime -p' });
    expect(core.calls('ai_plan_execute')[0]?.command).toBe('uptime -p\n');
    expect(planOf('p1')).toMatchObject({ decision: 'edited', resolvedCommand: 'uptime -p' });
  });

  it('records a rejection and runs nothing', async () => {
    showPlans(aPlan({ id: 'p1' }));
    const core = planCore();
    await decidePlan('p1', 'rejected', 'uptime', noFocus);
    expect(core.calls('ai_plan_approve')[0]?.decision).toMatchObject({ outcome: 'rejected' });
    expect(core.calls('ai_plan_execute')).toHaveLength(0);
    expect(planOf('p1')?.decision).toBe('rejected');
    expect(ai().pendingPlans).toHaveLength(0);
  });

  it('only records a copy, which leaves the plan pending; a failed record is told', async () => {
    showPlans(aPlan({ id: 'p1', command: 'rm -rf /srv', risk: 'destructive' }));
    const core = planCore();
    await decidePlan('p1', 'copied', 'rm -rf /srv', noFocus);
    expect(core.calls('ai_plan_approve')[0]?.decision).toEqual({ planId: 'p1', outcome: 'copied', command: 'rm -rf /srv' });
    expect(ai().pendingPlans).toHaveLength(1);
    planCore({
      ai_plan_approve: () => {
        throw coreError('DATABASE', 'x');
      },
    });
    await decidePlan('p1', 'copied', 'rm -rf /srv', noFocus);
    expect(ai().error).toBe(PLAN_TEXTS.copyFailed);
  });

  it.each([
    ['a destructive plan', aPlan({ id: 'p1', command: 'rm -rf /srv', risk: 'destructive' }), 'approved', 'rm -rf /srv', PLAN_TEXTS.destructive],
    ['a plan without a session', aPlan({ id: 'p1', target: { kind: 'ssh', sessionId: null, hostLabel: null, address: null } }), 'approved', 'uptime', PLAN_TEXTS.noSession],
  ] as const)('refuses %s before anything is recorded', async (_why, plan, outcome, text, message) => {
    showPlans(plan);
    const core = planCore();
    await decidePlan('p1', outcome, text, noFocus);
    expect(ai().error).toBe(message);
    expect(core.calls('ai_plan_approve')).toHaveLength(0);
    expect(planOf('p1')?.decision).toBeUndefined();
  });

  it('asks for approval of a destructive edited text and runs exactly that text once given', async () => {
    showPlans(aPlan({ id: 'p1', command: 'ls /srv' }));
    useAssistantStore.setState({ mode: 'plan' });
    const core = planCore();
    await decidePlan('p1', 'edited', 'rm -rf /srv', noFocus);
    expect(ai().planConfirmation).toMatchObject({ planId: 'p1', text: 'rm -rf /srv' });
    expect(core.calls('ai_plan_approve')).toHaveLength(0);

    await decidePlan('p1', 'edited', 'rm -rf /srv/other', noFocus);
    expect(ai().planConfirmation?.text).toBe('rm -rf /srv/other');
    expect(core.calls('ai_plan_approve')).toHaveLength(0);

    await decidePlan('p1', 'edited', 'rm -rf /srv/other', noFocus);
    expect(core.calls('ai_plan_approve')[0]?.decision).toEqual({ planId: 'p1', outcome: 'edited', command: 'rm -rf /srv/other' });
    expect(core.calls('ai_plan_execute')[0]?.command).toBe('rm -rf /srv/other\n');
    expect(ai().planConfirmation).toBeNull();
  });

  it('keeps the plan undecided when running it fails, and says why', async () => {
    showPlans(aPlan({ id: 'p1' }));
    planCore({
      ai_plan_execute: () => {
        throw coreError('NOT_FOUND', 'Session was not found.');
      },
    });
    await decidePlan('p1', 'approved', 'uptime', noFocus);
    expect(ai()).toMatchObject({ error: 'Session was not found.', planActionBusyId: null });
    expect(planOf('p1')?.decision).toBeUndefined();
    expect(ai().pendingPlans).toHaveLength(1);
  });
});

describe('deciding on an MCP plan', () => {
  it('calls the tool with the trimmed arguments and sends no follow-up', async () => {
    showPlans(anMcpPlan({ id: 'm1' }));
    const core = planCore({ ai_mcp_plan_execute: () => ({ ok: true, output: 'done', redacted: false }) });
    await decidePlan('m1', 'edited', ' {"path":"/tmp"} ', noFocus);
    expect(core.calls('ai_mcp_plan_execute')[0]).toMatchObject({
      input: { planId: 'm1', serverId: 'srv1', toolName: 'read_file', argumentsJson: '{"path":"/tmp"}' },
    });
    expect(planOf('m1')).toMatchObject({ decision: 'edited', resolvedCommand: '{"path":"/tmp"}' });
    expect(core.calls('ai_chat_send')).toHaveLength(0);
  });

  it.each([
    ['arguments that are not JSON', anMcpPlan({ id: 'm1' }), '{', PLAN_TEXTS.invalidJson],
    ['a destructive tool', anMcpPlan({ id: 'm1', risk: 'destructive' }), '{}', PLAN_TEXTS.destructiveMcp],
    ['a plan without its server', anMcpPlan({ id: 'm1', mcpServerId: null }), '{}', PLAN_TEXTS.invalidMcp],
  ])('refuses %s', async (_why, plan, text, message) => {
    showPlans(plan);
    const core = planCore();
    await decidePlan('m1', 'approved', text, noFocus);
    expect(ai().error).toBe(message);
    expect(core.calls('ai_mcp_plan_execute')).toHaveLength(0);
  });
});

describe('memory proposals', () => {
  const withProposal = () =>
    useAssistantStore.setState({
      messages: [{ id: 'ai-msg-1', role: 'assistant', content: 'x', memoryProposals: [{ id: 'mp1', title: 'Disk', body: 'sda fills up', scope: 'host', scopeId: 'h1' }] }],
    });

  it('saves a proposal as an AI-proposed note and removes its card', async () => {
    withProposal();
    const core = installFakeCore({ ai_memory_create: () => ({ id: 'n1' }) });
    await saveMemoryProposal('ai-msg-1', 'mp1');
    expect(core.calls('ai_memory_create')[0]?.input).toEqual({ scope: 'host', scopeId: 'h1', title: 'Disk', body: 'sda fills up', tags: null, source: 'ai_proposed' });
    expect(ai().messages[0]?.memoryProposals).toEqual([]);
  });

  it('keeps the card and tells a failure', async () => {
    withProposal();
    installFakeCore({
      ai_memory_create: () => {
        throw coreError('VALIDATION', '');
      },
    });
    await saveMemoryProposal('ai-msg-1', 'mp1');
    expect(ai().error).toBe(PLAN_TEXTS.memoryFailed);
    expect(ai().messages[0]?.memoryProposals).toHaveLength(1);
    dismissMemoryProposal('ai-msg-1', 'mp1');
    expect(ai().messages[0]?.memoryProposals).toEqual([]);
  });
});

describe('snippet proposals', () => {
  const proposal = { name: 'backup-db', command: 'pg_dump app', description: 'Generated by Korvelt AI' };
  const withProposals = () =>
    useAssistantStore.setState({
      messages: [
        { id: 'ai-msg-1', role: 'assistant', content: 'x', snippetProposal: proposal },
        { id: 'ai-msg-2', role: 'assistant', content: 'y', snippetProposal: { ...proposal, name: 'again' } },
      ],
    });
  const proposals = () => ai().messages.map((m) => m.snippetProposal?.name ?? null);

  beforeEach(() => useSnippetStore.setState({ snippets: [aSnippet({ id: 'old' })], status: 'ready' }));

  it('saves the snippet tagged "ai", lists it at once and takes every proposal off the thread', async () => {
    withProposals();
    const core = installFakeCore({ snippets_create: (args) => aSnippet({ id: 'new', ...(args.input as object) }) });
    await saveSnippetProposal('ai-msg-1');
    expect(core.calls('snippets_create')).toEqual([
      { input: { name: 'backup-db', command: 'pg_dump app', description: 'Generated by Korvelt AI', tags: ['ai'] } },
    ]);
    expect(useSnippetStore.getState().snippets.map((s) => s.id)).toEqual(['old', 'new']);
    expect(proposals()).toEqual([null, null]);
  });

  it.each([
    ['the core says why', coreError('VALIDATION', 'Keep snippet names under 80 characters.'), 'Keep snippet names under 80 characters.'],
    ['a failure without a message', coreError('DATABASE', ''), PLAN_TEXTS.snippetFailed],
  ])('keeps every card when the save fails: %s', async (_why, failure, shown) => {
    withProposals();
    installFakeCore({
      snippets_create: () => {
        throw failure;
      },
    });
    await saveSnippetProposal('ai-msg-1');
    expect(ai().error).toBe(shown);
    expect(proposals()).toEqual(['backup-db', 'again']);
    expect(useSnippetStore.getState().snippets.map((s) => s.id)).toEqual(['old']);
  });

  it('dismisses only the card it is asked to', () => {
    withProposals();
    dismissSnippetProposal('ai-msg-2');
    expect(proposals()).toEqual(['backup-db', null]);
  });
});
