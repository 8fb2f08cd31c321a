// The user's decisions on plan cards and proposal cards, and the follow-up that sends an
// executed command's output back to the assistant.
import { aiMcpPlanExecute, aiMemoryCreate, aiPlanApprove, aiPlanExecute } from '../lib/ai-commands';
import type { AiPlan, ChatRequest } from '../lib/ai-records';
import { messageOf } from '../lib/command-error';
import { useSnippetStore } from '../snippets/snippet-store';
import { terminalRecentOutput } from '../terminal/terminal-registry';
import { runExchange, newMessageId, useAssistantStore, type AssistantMessage } from './assistant-store';
import { buildChatRequest } from './chat-request';
import { currentFocus, type Focus } from './focus';
import {
  ECHO_WAIT,
  FIRST_WAIT,
  followUpText,
  isOnlyEcho,
  MAX_FOLLOW_UPS,
  outputSince,
  waitForSettledOutput,
} from './follow-up';
import { commandRunCheck, isMcpPlan, mcpRunCheck, PLAN_TEXTS, type PlanCard, type PlanOutcome } from './plan-rules';
import { proposedSnippetInput, withoutSnippetProposals } from './snippet-proposal';

export type CardOutcome = PlanOutcome | 'copied';

const store = useAssistantStore;

function findPlan(planId: string): AiPlan | undefined {
  const { pendingPlans, messages } = store.getState();
  return pendingPlans.find((p) => p.id === planId) ?? messages.flatMap((m) => m.plans ?? []).find((p) => p.id === planId);
}

/** The plan takes its decision in its message and leaves the pending list. */
function markDecided(planId: string, decision: PlanOutcome, resolvedCommand: string): void {
  const state = store.getState();
  const decide = (plan: PlanCard): PlanCard => (plan.id === planId ? { ...plan, decision, resolvedCommand } : plan);
  store.setState({
    messages: state.messages.map((m) => (m.plans?.some((p) => p.id === planId) ? { ...m, plans: m.plans.map(decide) } : m)),
    pendingPlans: state.pendingPlans.filter((p) => p.id !== planId),
    planActionBusyId: state.planActionBusyId === planId ? null : state.planActionBusyId,
    planConfirmation: null,
  });
}

function fail(planId: string, error: unknown): void {
  store.setState((state) => ({
    error: messageOf(error, PLAN_TEXTS.failed),
    planActionBusyId: state.planActionBusyId === planId ? null : state.planActionBusyId,
  }));
}

/**
 * Decides on a plan with the text the card shows. Copies are only recorded; everything else
 * records the decision first, then runs what was approved.
 */
export async function decidePlan(planId: string, outcome: CardOutcome, text: string, focus: Focus = currentFocus()): Promise<void> {
  const plan = findPlan(planId);
  if (!plan) return;
  if (outcome === 'copied') {
    try {
      await aiPlanApprove({ planId, outcome: 'copied', command: text });
    } catch {
      store.setState({ error: PLAN_TEXTS.copyFailed });
    }
    return;
  }
  if (store.getState().planActionBusyId !== null) return;
  if (outcome !== 'rejected') {
    const refusal = refusalBeforeRecording(plan, outcome, text);
    if (refusal === 'confirm') return;
    if (refusal) {
      store.setState({ error: refusal });
      return;
    }
  }
  store.setState({ planActionBusyId: planId, error: null, planConfirmation: null });
  try {
    await aiPlanApprove({ planId, outcome, command: text });
    if (outcome === 'rejected') markDecided(planId, 'rejected', text);
    else if (isMcpPlan(plan)) await runMcpPlan(plan, outcome, text);
    else await runCommandPlan(plan, outcome, text, focus);
  } catch (error) {
    fail(planId, error);
  }
}

/** A reason not to go ahead, "confirm" when the exact text awaits the user's approval, or null. */
function refusalBeforeRecording(plan: AiPlan, outcome: 'approved' | 'edited', text: string): string | 'confirm' | null {
  if (isMcpPlan(plan)) {
    const check = mcpRunCheck(plan, text);
    return check.kind === 'refuse' ? check.message : null;
  }
  const confirmation = store.getState().planConfirmation;
  const confirmed = confirmation?.planId === plan.id ? confirmation.text : null;
  const check = commandRunCheck(plan, outcome, text, confirmed);
  if (check?.kind === 'refuse') return check.message;
  if (check?.kind === 'confirm') {
    store.setState({ planConfirmation: { planId: plan.id, text, reason: check.reason }, error: null });
    return 'confirm';
  }
  return null;
}

export const cancelPlanConfirmation = (): void => store.setState({ planConfirmation: null });

async function runMcpPlan(plan: AiPlan, outcome: PlanOutcome, text: string): Promise<void> {
  const argumentsJson = text.trim();
  await aiMcpPlanExecute({ planId: plan.id, serverId: plan.mcpServerId ?? '', toolName: plan.mcpToolName ?? '', argumentsJson });
  markDecided(plan.id, outcome, argumentsJson);
}

async function runCommandPlan(plan: AiPlan, outcome: PlanOutcome, text: string, focus: Focus): Promise<void> {
  const sessionId = plan.target.sessionId ?? '';
  const before = terminalRecentOutput(sessionId);
  await aiPlanExecute(plan.id, sessionId, plan.target.kind, `${text}\n`);
  markDecided(plan.id, outcome, text);
  store.setState((state) => ({ timelineRefreshKey: state.timelineRefreshKey + 1 }));
  const { settings, mode, planFollowUpCount } = store.getState();
  const autoContinue = settings?.config.autoContinueAfterPlan ?? true;
  if (!autoContinue || (mode !== 'ask' && mode !== 'fix') || planFollowUpCount >= MAX_FOLLOW_UPS) return;
  await followUp(plan, text, before, focus);
}

async function settledOutput(sessionId: string, before: string | null, command: string): Promise<string | null> {
  const { clock } = store.getState();
  const read = () => terminalRecentOutput(sessionId);
  const first = await waitForSettledOutput(read, before, FIRST_WAIT, clock);
  const output = outputSince(before, first);
  if (!isOnlyEcho(output, command)) return output;
  const second = await waitForSettledOutput(read, first, ECHO_WAIT, clock);
  return outputSince(before, second);
}

async function followUp(plan: AiPlan, command: string, before: string | null, focus: Focus): Promise<void> {
  const waiting: AssistantMessage = {
    id: newMessageId(),
    role: 'user',
    content: 'Waiting for command output to finish…',
    planFollowUp: true,
    executedCommand: command,
    commandOutput: null,
  };
  const epoch = store.getState().threadEpoch;
  store.setState((state) => ({ planFollowUpCount: state.planFollowUpCount + 1, messages: [...state.messages, waiting] }));

  const sessionId = plan.target.sessionId ?? '';
  const output = await settledOutput(sessionId, before, command);
  const state = store.getState();
  // The user moved on (a new thread, or a message of their own is being answered).
  if (state.threadEpoch !== epoch || state.busy) return;

  const contextText = output ?? terminalRecentOutput(sessionId) ?? '';
  const request: ChatRequest = buildChatRequest({
    mode: state.mode,
    userMessage: followUpText(command, { index: plan.stepIndex, count: plan.stepCount }, output),
    host: focus.host,
    session: focus.session,
    context: { selection: { source: 'command_output', text: contextText }, recentOutput: contextText },
    settings: state.settings,
    conversationId: state.conversationId,
    stream: false,
    followUp: { executedCommand: command },
  });
  const answerId = newMessageId();
  store.setState({
    messages: [
      ...state.messages.map((m) =>
        m.id === waiting.id ? { ...m, commandOutput: output, content: 'Command finished — analyzing output…' } : m,
      ),
      { id: answerId, role: 'assistant', content: '' },
    ],
    busy: true,
    busyFollowUp: true,
    streamingMessageId: answerId,
  });
  await runExchange(request, answerId, epoch, true, PLAN_TEXTS.followUpFailed);
}

function removeFromMessage(messageId: string, patch: (message: AssistantMessage) => AssistantMessage): void {
  store.setState((state) => ({ messages: state.messages.map((m) => (m.id === messageId ? patch(m) : m)) }));
}

export function dismissMemoryProposal(messageId: string, proposalId: string): void {
  removeFromMessage(messageId, (m) => ({ ...m, memoryProposals: (m.memoryProposals ?? []).filter((p) => p.id !== proposalId) }));
}

export async function saveMemoryProposal(messageId: string, proposalId: string): Promise<void> {
  const proposal = store.getState().messages.find((m) => m.id === messageId)?.memoryProposals?.find((p) => p.id === proposalId);
  if (!proposal) return;
  try {
    await aiMemoryCreate({
      scope: proposal.scope,
      scopeId: proposal.scopeId,
      title: proposal.title,
      body: proposal.body,
      tags: null,
      source: 'ai_proposed',
    });
    dismissMemoryProposal(messageId, proposalId);
  } catch (error) {
    store.setState({ error: messageOf(error, PLAN_TEXTS.memoryFailed) });
  }
}

export function dismissSnippetProposal(messageId: string): void {
  removeFromMessage(messageId, (m) => ({ ...m, snippetProposal: null }));
}

/** Saved through the snippet store, so the manager lists the new snippet at once. */
export async function saveSnippetProposal(messageId: string): Promise<void> {
  const proposal = store.getState().messages.find((m) => m.id === messageId)?.snippetProposal;
  if (!proposal) return;
  try {
    await useSnippetStore.getState().createSnippet(proposedSnippetInput(proposal));
    store.setState((state) => ({ messages: withoutSnippetProposals(state.messages) }));
  } catch (error) {
    store.setState({ error: messageOf(error, PLAN_TEXTS.snippetFailed) });
  }
}
