import type { McpServer, McpServerInput } from './mcp-commands';

// The MCP server form: arguments are edited one per line, since an argument may hold blanks.

export interface McpForm {
  name: string;
  transport: 'stdio' | 'http';
  url: string;
  command: string;
  argsText: string;
  cwd: string;
  enabled: boolean;
  allowedTools: string[];
  allowAllTools: boolean;
  envKeys: string[];
}

export const EMPTY_MCP_FORM: McpForm = {
  name: '',
  transport: 'stdio',
  url: '',
  command: '',
  argsText: '',
  cwd: '',
  enabled: false,
  allowedTools: [],
  allowAllTools: false,
  envKeys: [],
};

export function formOfServer(server: McpServer): McpForm {
  return {
    name: server.name,
    transport: server.transport === 'http' ? 'http' : 'stdio',
    url: server.url ?? '',
    command: server.command,
    argsText: server.args.join('\n'),
    cwd: server.cwd ?? '',
    enabled: server.enabled,
    allowedTools: [...server.allowedTools],
    allowAllTools: server.allowAllTools,
    envKeys: [...server.envKeys],
  };
}

/** One argument per line, each kept whole with its inner blanks; empty lines drop out. */
export const argsOfText = (text: string): string[] => text.split(/\r?\n/).filter((line) => line.trim() !== '');

export function inputOfForm(form: McpForm): McpServerInput {
  const cwd = form.cwd.trim();
  return {
    name: form.name.trim(),
    transport: form.transport,
    url: form.transport === 'http' ? form.url.trim() || null : null,
    command: form.command.trim(),
    args: argsOfText(form.argsText),
    cwd: cwd === '' ? null : cwd,
    enabled: form.enabled,
    allowedTools: form.allowedTools,
    allowAllTools: form.allowAllTools,
    envKeys: form.envKeys,
  };
}

/** Whether the form names what its transport needs: a name, and a URL or a command. */
export function canSaveForm(form: McpForm): boolean {
  if (form.name.trim() === '') return false;
  return form.transport === 'http' ? form.url.trim() !== '' : form.command.trim() !== '';
}

export function withTransport(form: McpForm, transport: 'stdio' | 'http'): McpForm {
  return { ...form, transport, url: transport === 'http' ? form.url : '' };
}

export function toggledTool(form: McpForm, name: string, allowed: boolean): McpForm {
  const rest = form.allowedTools.filter((tool) => tool !== name);
  return { ...form, allowedTools: allowed ? [...rest, name] : rest };
}

export interface McpPreset {
  id: string;
  label: string;
  group: 'Reference connectors' | 'Gallery';
  packageName: string;
  envKeys: string[];
  description: string;
}

export const MCP_PRESETS: readonly McpPreset[] = [
  { id: 'github', label: 'GitHub', group: 'Reference connectors', packageName: '@modelcontextprotocol/server-github', envKeys: ['GITHUB_PERSONAL_ACCESS_TOKEN'], description: 'Repos, issues, PRs, and workflow runs via official MCP server.' },
  { id: 'docker', label: 'Docker', group: 'Reference connectors', packageName: '@modelcontextprotocol/server-docker', envKeys: [], description: 'Container and image inspection via Docker MCP server.' },
  { id: 'kubernetes', label: 'Kubernetes', group: 'Reference connectors', packageName: '@modelcontextprotocol/server-kubernetes', envKeys: [], description: 'Cluster events, pods, and deployments via Kubernetes MCP server.' },
  { id: 'postgres', label: 'PostgreSQL', group: 'Gallery', packageName: '@modelcontextprotocol/server-postgres', envKeys: ['POSTGRES_CONNECTION_STRING'], description: 'Read-only SQL queries against PostgreSQL (gallery recipe).' },
  { id: 'redis', label: 'Redis', group: 'Gallery', packageName: '@modelcontextprotocol/server-redis', envKeys: ['REDIS_URL'], description: 'Key inspection and INFO via Redis MCP server.' },
  { id: 'terraform', label: 'Terraform', group: 'Gallery', packageName: '@modelcontextprotocol/server-terraform', envKeys: [], description: 'Plan/state inspection via Terraform MCP server.' },
  { id: 'slack', label: 'Slack', group: 'Gallery', packageName: '@modelcontextprotocol/server-slack', envKeys: ['SLACK_BOT_TOKEN'], description: 'Channel history and search via Slack MCP server.' },
];

export function formOfPreset(preset: McpPreset): McpForm {
  return { ...EMPTY_MCP_FORM, name: preset.label, command: 'npx', argsText: ['-y', preset.packageName].join('\n'), envKeys: [...preset.envKeys] };
}

/** Whether a test of the saved server runs what the form shows: its way of starting or reaching the server is as saved. */
export function testsAsShown(form: McpForm, server: McpServer | undefined): boolean {
  if (!server) return false;
  const started = (input: McpServerInput) => JSON.stringify([input.transport, input.url, input.command, input.args, input.cwd]);
  return started(inputOfForm(form)) === started(inputOfForm(formOfServer(server)));
}
