// What a plan card says and allows, and what a decision on it does, as plain rules.
import type { AiPlan } from '../lib/ai-records';
import { commandRisk } from './command-risk';

export type PlanOutcome = 'approved' | 'edited' | 'rejected';

/** A plan as the panel holds it: the core's record and the user's decision on it. */
export interface PlanCard extends AiPlan {
  decision?: PlanOutcome;
  resolvedCommand?: string;
}

export const PLAN_TEXTS = {
  copyFailed: 'Could not record plan copy.',
  invalidMcp: 'Invalid MCP plan metadata.',
  invalidJson: 'MCP arguments must be valid JSON.',
  destructiveMcp: 'Destructive MCP tools cannot be auto-run. Copy and invoke manually if intended.',
  destructive: 'Destructive commands cannot be auto-run. Copy and run manually if intended.',
  noSession: 'No target session for this plan.',
  failed: 'Plan action failed.',
  followUpFailed: 'AI follow-up failed.',
  memoryFailed: 'Could not save memory.',
  snippetFailed: 'Could not save snippet.',
} as const;

export function riskLabel(risk: string): 'destructive' | 'medium' | 'low' {
  if (risk === 'destructive') return 'destructive';
  if (risk === 'mutate' || risk === 'execute') return 'medium';
  return 'low';
}

export const isMcpPlan = (plan: AiPlan): boolean => plan.planKind === 'mcp' || plan.target.kind === 'mcp';

/** The text a decision works on: the MCP arguments of a tool plan, else the command. */
export const planText = (plan: AiPlan): string => (isMcpPlan(plan) ? (plan.mcpArgumentsJson ?? '{}') : plan.action.command);

const short = (text: string, length: number) => text.slice(0, length);

export function targetLine(plan: AiPlan): string {
  const { target } = plan;
  if (isMcpPlan(plan)) {
    const label = target.hostLabel || 'MCP server';
    return plan.mcpToolName ? `Target: ${label} · tool ${plan.mcpToolName}` : `Target: ${label}`;
  }
  const label = target.kind === 'local' ? 'Local shell' : target.hostLabel || target.address || 'Active session';
  return target.sessionId ? `Target: ${label} · session ${short(target.sessionId, 8)}…` : `Target: ${label}`;
}

export function stepLine(plan: AiPlan): string | null {
  if (plan.stepCount <= 1) return null;
  const group = plan.planGroupId ? ` · group ${short(plan.planGroupId, 8)}` : '';
  return `Step ${plan.stepIndex} of ${plan.stepCount}${group}`;
}

export function multiHostLine(plan: AiPlan): string | null {
  if (plan.targetHosts.length <= 1) return null;
  return `Multi-host plan: ${plan.targetHosts.map((host) => host.hostLabel || host.address || 'host').join(', ')}`;
}

export interface ApproveButton {
  label: string;
  disabled: boolean;
  hint: string;
}

export function approveButton(plan: AiPlan, busy: boolean, editing: boolean): ApproveButton {
  const mcp = isMcpPlan(plan);
  const label = busy ? 'Running…' : mcp ? 'Approve & Call' : 'Approve & Run';
  if (plan.action.risk === 'destructive' && !editing) {
    return { label, disabled: true, hint: 'Destructive actions require manual copy/run' };
  }
  if (!mcp && !plan.target.sessionId) return { label, disabled: true, hint: PLAN_TEXTS.noSession };
  return { label, disabled: busy, hint: mcp ? 'Approve and invoke MCP tool' : 'Approve and run on target session' };
}

export function decidedLine(plan: PlanCard): string {
  const mcp = isMcpPlan(plan);
  switch (plan.decision) {
    case 'approved':
      return mcp ? 'Approved and invoked MCP tool' : 'Approved and ran on terminal';
    case 'edited':
      return mcp ? 'Edited and invoked MCP tool' : 'Edited and ran on terminal';
    default:
      return 'Rejected';
  }
}

/** What running a decided text needs first; `null` means it may go ahead. */
export type RunCheck =
  | { kind: 'refuse'; message: string }
  | { kind: 'confirm'; reason: string }
  | null;

/**
 * The gate before a command plan runs. The plan's own risk stops an unedited destructive command;
 * an edited text is judged afresh, and a destructive one runs only once the user approves that
 * exact text.
 */
export function commandRunCheck(plan: AiPlan, outcome: 'approved' | 'edited', text: string, confirmedText: string | null): RunCheck {
  const edited = outcome === 'edited' && text !== plan.action.command;
  if (!edited && plan.action.risk === 'destructive') return { kind: 'refuse', message: PLAN_TEXTS.destructive };
  if (!plan.target.sessionId) return { kind: 'refuse', message: PLAN_TEXTS.noSession };
  if (edited && commandRisk(text) === 'destructive' && confirmedText !== text) {
    return { kind: 'confirm', reason: 'The edited command is destructive. Approve this exact text to run it.' };
  }
  return null;
}

export type McpCheck = { kind: 'refuse'; message: string } | { kind: 'run'; argumentsJson: string };

export function mcpRunCheck(plan: AiPlan, text: string): McpCheck {
  if (!plan.mcpServerId || !plan.mcpToolName) return { kind: 'refuse', message: PLAN_TEXTS.invalidMcp };
  const argumentsJson = text.trim();
  try {
    JSON.parse(argumentsJson);
  } catch {
    return { kind: 'refuse', message: PLAN_TEXTS.invalidJson };
  }
  if (plan.action.risk === 'destructive') return { kind: 'refuse', message: PLAN_TEXTS.destructiveMcp };
  return { kind: 'run', argumentsJson };
}
