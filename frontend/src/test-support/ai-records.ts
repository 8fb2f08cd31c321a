import type { AiPlan, AiSettings, ChatResult } from '../lib/ai-records';

export function aPlan(fields: Partial<AiPlan> & { command?: string; risk?: string } = {}): AiPlan {
  const { command = 'uptime', risk = 'execute', ...rest } = fields;
  return {
    id: 'plan-1',
    conversationId: 'c1',
    runId: 'r1',
    title: 'Run on web',
    target: { kind: 'ssh', sessionId: 'session-1234567890', hostLabel: 'web', address: null },
    action: { id: 'a1', command, summary: 'Proposed shell command', risk, reasons: ['Runs a shell command on the focused session.'] },
    createdAt: 1,
    stepIndex: 1,
    stepCount: 1,
    planGroupId: 'group-abcdef123',
    targetHosts: [],
    planKind: 'shell',
    mcpServerId: null,
    mcpToolName: null,
    mcpArgumentsJson: null,
    ...rest,
  };
}

export function anMcpPlan(fields: Partial<AiPlan> & { risk?: string } = {}): AiPlan {
  return aPlan({
    planKind: 'mcp',
    target: { kind: 'mcp', sessionId: null, hostLabel: null, address: null },
    mcpServerId: 'srv1',
    mcpToolName: 'read_file',
    mcpArgumentsJson: '{"path":"/etc/hosts"}',
    ...fields,
  });
}

export function someAiSettings(fields: Partial<AiSettings> = {}): AiSettings {
  return {
    id: 'default',
    enabled: true,
    defaultProvider: 'echo',
    defaultModel: null,
    localOnly: false,
    previewContext: false,
    redactionMode: 'strict',
    config: {},
    updatedAt: 0,
    ...fields,
  };
}

export function aChatResult(fields: Partial<ChatResult> = {}): ChatResult {
  return {
    runId: 'r1',
    conversationId: 'c1',
    assistantText: 'All good.',
    plans: [],
    provider: 'echo',
    model: 'echo',
    memoryProposals: [],
    snippetProposal: null,
    ...fields,
  };
}
