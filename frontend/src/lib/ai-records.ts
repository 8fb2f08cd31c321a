// The assistant's records as the core writes them (camelCase keys), and the chat request the
// page sends.

export interface AiSettingsConfig {
  providerModels: Record<string, string[]>;
  includeHostNotes: boolean;
  contextCharBudget: number;
  modeModels: Record<string, string>;
  openaiCompatibleBaseUrl: string;
  openaiCompatibleModel: string;
  autoContinueAfterPlan: boolean;
}

export interface AiSettings {
  id: string;
  enabled: boolean;
  defaultProvider: string | null;
  defaultModel: string | null;
  localOnly: boolean;
  previewContext: boolean;
  redactionMode: string;
  /** Older rows may lack members; readers take the documented defaults. */
  config: Partial<AiSettingsConfig>;
  updatedAt: number;
}

/** What the settings section sends; an absent or null optional leaves the stored value. */
export interface AiSettingsUpdate
  extends Pick<AiSettings, 'enabled' | 'defaultProvider' | 'defaultModel' | 'localOnly' | 'previewContext' | 'redactionMode'> {
  includeHostNotes: boolean;
  contextCharBudget: number;
  modeModels: Record<string, string>;
  openaiCompatibleBaseUrl: string | null;
  openaiCompatibleModel: string | null;
}

/** The answer of a provider test: its catalogue and the model the core suggests. */
export interface ProviderModelsResult {
  ok: boolean;
  models: string[];
  defaultModel: string | null;
}

/** One approval event of the local audit log, as far as the page reads it. */
export interface AiAuditEntry {
  id: string;
  action: string;
  targetLabel: string | null;
  command: string | null;
  createdAt: number;
}

export interface AiProviderInfo {
  id: string;
  label: string;
  needsApiKey: boolean;
  defaultModel: string;
  models: string[];
}

export interface AiStatus {
  enabled: boolean;
  localOnly: boolean;
  providers: AiProviderInfo[];
  providersWithKeys: string[];
}

export interface ContextHost {
  hostId: string | null;
  label: string | null;
  address: string | null;
  port: number | null;
  username: string | null;
  tags: string[];
  authMethod: string | null;
}

export interface ActiveSession {
  sessionId: string | null;
  kind: string;
  title: string | null;
}

export type ContextSource = 'selection' | 'scrollback' | 'command_output';

export interface ContextSelection {
  source: ContextSource;
  text: string;
}

export interface ChatRequest {
  mode: string;
  userMessage: string;
  host: ContextHost | null;
  session: ActiveSession | null;
  selection: ContextSelection | null;
  recentOutput: string | null;
  provider: string | null;
  model: string | null;
  generateKind: string | null;
  analyzeKind: string | null;
  conversationId: string | null;
  planFollowUp: boolean | null;
  executedCommand: string | null;
  compareKind: string | null;
  compareTargets: ContextHost[];
  expandGroupId: string | null;
  expandTag: string | null;
  includeHostNotes: boolean | null;
  stream: boolean;
  deployProfileId: string | null;
}

export type ToolRiskClass = 'read' | 'execute' | 'mutate' | 'destructive' | 'external_network';

export interface PlanTarget {
  kind: string;
  sessionId: string | null;
  hostLabel: string | null;
  address: string | null;
}

export interface PlanAction {
  id: string;
  command: string;
  summary: string;
  risk: string;
  reasons: string[];
}

export interface PlanTargetHost {
  hostId: string | null;
  hostLabel: string | null;
  address: string | null;
}

export interface AiPlan {
  id: string;
  conversationId: string;
  runId: string;
  title: string;
  target: PlanTarget;
  action: PlanAction;
  createdAt: number;
  stepIndex: number;
  stepCount: number;
  planGroupId: string;
  targetHosts: PlanTargetHost[];
  planKind: string;
  mcpServerId: string | null;
  mcpToolName: string | null;
  mcpArgumentsJson: string | null;
}

export interface MemoryProposal {
  id: string;
  title: string | null;
  body: string;
  scope: string;
  scopeId: string | null;
}

export interface SnippetProposal {
  name: string;
  command: string;
  description: string | null;
}

export interface ChatResult {
  runId: string;
  conversationId: string;
  assistantText: string;
  plans: AiPlan[];
  provider: string;
  model: string;
  memoryProposals: MemoryProposal[];
  snippetProposal: SnippetProposal | null;
}

export interface AiConversation {
  id: string;
  title: string;
  mode: string;
  hostId: string | null;
  sessionId: string | null;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
}

export interface AiMessageRecord {
  id: string;
  role: string;
  content: string;
  redacted: boolean;
  createdAt: number;
}

export interface ConversationDetail {
  conversation: AiConversation;
  messages: AiMessageRecord[];
}

export interface PlanDecision {
  planId: string;
  outcome: 'approved' | 'edited' | 'rejected' | 'copied';
  command: string | null;
}

export interface McpPlanExecuteInput {
  planId: string;
  serverId: string;
  toolName: string;
  argumentsJson: string;
}

export interface McpCallResult {
  ok: boolean;
  output: string;
  redacted: boolean;
}

export interface MemoryInput {
  scope: string;
  scopeId: string | null;
  title: string | null;
  body: string;
  tags: string[] | null;
  source: string | null;
}

/** A stored memory note, as far as the page reads it. */
export interface MemoryEntry {
  id: string;
  scope: string;
  scopeId: string | null;
  title: string | null;
  body: string;
}

export interface ToolkitPrompt {
  toolkitId: string;
  promptId: string;
  label: string;
  text: string;
}

export interface AiStreamEvent {
  runId: string;
  conversationId: string;
  delta: string;
}

export interface AiErrorEvent {
  runId: string;
  conversationId: string;
  message: string;
}
