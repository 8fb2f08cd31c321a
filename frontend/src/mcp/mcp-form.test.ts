import { describe, expect, it } from 'vitest';
import type { McpServer } from './mcp-commands';
import { argsOfText, canSaveForm, EMPTY_MCP_FORM, formOfPreset, formOfServer, inputOfForm, MCP_PRESETS, toggledTool, withTransport } from './mcp-form';

describe('MCP arguments', () => {
  it.each([
    ['', []],
    ['-y\n@scope/server', ['-y', '@scope/server']],
    ['--title\nMy Server Name\n\n  \n--flag', ['--title', 'My Server Name', '--flag']],
    ['one\r\ntwo words', ['one', 'two words']],
  ])('%j reads as %j', (text, args) => expect(argsOfText(text)).toEqual(args));

  it('shows a stored argument with blanks on a line of its own and sends it back unchanged', () => {
    const server = { id: 's1', ...inputOfForm({ ...EMPTY_MCP_FORM, name: 'x', command: 'python3', argsText: 'server.py\nhello world' }) } as McpServer;
    const form = formOfServer(server);
    expect(form.argsText).toBe('server.py\nhello world');
    expect(inputOfForm(form).args).toEqual(['server.py', 'hello world']);
  });
});

describe('the server form', () => {
  it.each([
    ['stdio with a command', { name: 'a', command: 'npx' }, true],
    ['stdio with a blank command', { name: 'a', command: '  ' }, false],
    ['a blank name', { name: ' ', command: 'npx' }, false],
    ['http with a URL', { name: 'a', transport: 'http' as const, url: 'http://127.0.0.1:9/mcp' }, true],
    ['http with a blank URL', { name: 'a', transport: 'http' as const, url: ' ', command: 'npx' }, false],
  ])('%s', (_why, patch, ok) => expect(canSaveForm({ ...EMPTY_MCP_FORM, ...patch })).toBe(ok));

  it('sends a URL only for HTTP, trims texts and makes a blank directory null', () => {
    expect(inputOfForm({ ...EMPTY_MCP_FORM, name: ' a ', url: 'http://x', command: ' npx ', cwd: '  ' })).toMatchObject({ name: 'a', url: null, command: 'npx', cwd: null });
    expect(inputOfForm({ ...EMPTY_MCP_FORM, transport: 'http', url: ' http://x ' }).url).toBe('http://x');
    expect(withTransport({ ...EMPTY_MCP_FORM, transport: 'http', url: 'http://x' }, 'stdio').url).toBe('');
  });

  it('adds and removes a tool of the allow-list once', () => {
    let form = toggledTool(EMPTY_MCP_FORM, 'get_status', true);
    form = toggledTool(form, 'get_status', true);
    expect(form.allowedTools).toEqual(['get_status']);
    expect(toggledTool(form, 'get_status', false).allowedTools).toEqual([]);
  });

  it('fills a preset as npx -y and its package, disabled, with its environment keys', () => {
    const github = formOfPreset(MCP_PRESETS[0]!);
    expect(inputOfForm(github)).toMatchObject({ name: 'GitHub', command: 'npx', args: ['-y', '@modelcontextprotocol/server-github'], enabled: false, allowAllTools: false, envKeys: ['GITHUB_PERSONAL_ACCESS_TOKEN'] });
  });
});
