import type {
  AiAuditEntry,
  AiConversation,
  AiSettings,
  AiSettingsUpdate,
  AiStatus,
  ChatRequest,
  ChatResult,
  ConversationDetail,
  McpCallResult,
  McpPlanExecuteInput,
  MemoryEntry,
  MemoryInput,
  PlanDecision,
  ProviderModelsResult,
  ToolkitPrompt,
} from './ai-records';
import { invokeCommand } from './command-client';

export const AI_STREAM_EVENT = 'ai:stream';
export const AI_ERROR_EVENT = 'ai:error';

export const aiSettingsGet = () => invokeCommand<AiSettings>('ai_settings_get');
export const aiStatus = () => invokeCommand<AiStatus>('ai_status');
export const aiSettingsUpdate = (input: AiSettingsUpdate) => invokeCommand<AiSettings>('ai_settings_update', { input });
export const aiProviderSetKey = (provider: string, apiKey: string) => invokeCommand<null>('ai_provider_set_key', { provider, apiKey });
export const aiProviderClearKey = (provider: string) => invokeCommand<null>('ai_provider_clear_key', { provider });
export const aiProviderTest = (provider: string) => invokeCommand<ProviderModelsResult>('ai_provider_test', { provider });
export const aiProviderListModels = (provider: string) => invokeCommand<string[]>('ai_provider_list_models', { provider });
export const aiAuditList = (limit: number) => invokeCommand<AiAuditEntry[]>('ai_audit_list', { limit });
export const aiChatSend = (request: ChatRequest) => invokeCommand<ChatResult>('ai_chat_send', { request });
export const aiContextPreview = (request: ChatRequest) => invokeCommand<string>('ai_context_preview', { request });
export const aiChatList = () => invokeCommand<AiConversation[]>('ai_chat_list');
export const aiChatGet = (conversationId: string) => invokeCommand<ConversationDetail>('ai_chat_get', { conversationId });
export const aiPlanApprove = (decision: PlanDecision) => invokeCommand<PlanDecision>('ai_plan_approve', { decision });
export const aiPlanExecute = (planId: string, sessionId: string, sessionKind: string, command: string) =>
  invokeCommand<null>('ai_plan_execute', { planId, sessionId, sessionKind, command });
export const aiMcpPlanExecute = (input: McpPlanExecuteInput) => invokeCommand<McpCallResult>('ai_mcp_plan_execute', { input });
export const aiMemoryCreate = (input: MemoryInput) => invokeCommand<unknown>('ai_memory_create', { input });
export const aiMemoryList = (scope: 'global' | 'host', scopeId: string | null) =>
  invokeCommand<MemoryEntry[]>('ai_memory_list', { scope, scopeId });
export const toolkitPromptsList = () => invokeCommand<ToolkitPrompt[]>('toolkit_prompts_list');
