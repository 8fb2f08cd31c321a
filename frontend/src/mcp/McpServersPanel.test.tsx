// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import type { McpServer } from './mcp-commands';
import { McpServersPanel } from './McpServersPanel';

const saved: McpServer = {
  id: 'mcp-1',
  name: 'fixture',
  transport: 'stdio',
  url: null,
  command: 'python3',
  args: ['server.py'],
  cwd: null,
  enabled: true,
  allowedTools: [],
  allowAllTools: false,
  envKeys: [],
};

const unscrolled = Element.prototype.scrollIntoView;
afterEach(() => {
  Element.prototype.scrollIntoView = unscrolled;
});

async function showPanel(servers: McpServer[]) {
  const core = installFakeCore({ mcp_servers_list: () => servers, mcp_servers_test: () => ({ ok: true, tools: [], error: null }) });
  await act(async () => {
    renderView(<McpServersPanel />);
  });
  return core;
}

const type = (id: string, value: string) => fireEvent.change(document.getElementById(id)!, { target: { value } });
const testTools = () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Test / discover tools' })));

describe('testing an MCP server', () => {
  it.each([
    ['a new server not saved yet', async () => undefined],
    [
      'a saved server whose command was changed since',
      async () => {
        await act(async () => fireEvent.click(screen.getByRole('button', { name: /fixture/ })));
        type('mcp-command', 'node');
      },
    ],
  ])('says the server must be saved first for %s, and tests nothing', async (_case, prepare) => {
    const core = await showPanel([saved]);
    type('mcp-name', 'draft');
    type('mcp-command', 'python3');
    await prepare();
    const shown = vi.fn();
    Element.prototype.scrollIntoView = shown;
    await testTools();
    expect(screen.getByRole('alert').textContent).toBe('Save the server before testing.');
    // The line is brought into sight: it sits below the fold of the settings.
    expect(shown.mock.contexts).toContain(screen.getByRole('alert'));
    expect(core.calls('mcp_servers_test')).toEqual([]);
  });

  it('tests a saved server shown as saved', async () => {
    const core = await showPanel([saved]);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /fixture/ })));
    await testTools();
    expect(core.calls('mcp_servers_test')).toEqual([{ id: 'mcp-1' }]);
    expect(screen.getByRole('status').textContent).toBe('Discovered 0 tools.');
  });
});
