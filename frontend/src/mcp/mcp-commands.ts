import { invokeCommand } from '../lib/command-client';

// The MCP server registry as the settings page reads and writes it.

export interface McpServerInput {
  name: string;
  transport: 'stdio' | 'http';
  url: string | null;
  command: string;
  args: string[];
  cwd: string | null;
  enabled: boolean;
  allowedTools: string[];
  allowAllTools: boolean;
  envKeys: string[];
}

export interface McpServer extends McpServerInput {
  id: string;
  lastConnectedAt?: number | null;
  lastError?: string | null;
}

export interface McpToolInfo {
  serverId: string;
  name: string;
  description?: string | null;
  riskClass: string;
  requiresApproval: boolean;
}

export interface McpTestResult {
  ok: boolean;
  tools: McpToolInfo[];
  error?: string | null;
}

export const mcpServersList = () => invokeCommand<McpServer[]>('mcp_servers_list');
export const mcpServersCreate = (input: McpServerInput) => invokeCommand<McpServer>('mcp_servers_create', { input });
export const mcpServersUpdate = (id: string, input: McpServerInput) => invokeCommand<McpServer>('mcp_servers_update', { id, input });
export const mcpServersDelete = (id: string) => invokeCommand<null>('mcp_servers_delete', { id });
export const mcpServersTest = (id: string) => invokeCommand<McpTestResult>('mcp_servers_test', { id });
export const mcpEnvSetKey = (serverId: string, key: string, value: string) =>
  invokeCommand<McpServer>('mcp_env_set_key', { serverId, key, value });
