import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../components/ui/button';
import { Checkbox, CheckField, Field, Select, TextArea, TextInput } from '../components/ui/field';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import { mcpEnvSetKey, mcpServersCreate, mcpServersDelete, mcpServersList, mcpServersTest, mcpServersUpdate, type McpServer, type McpToolInfo } from './mcp-commands';
import { canSaveForm, EMPTY_MCP_FORM, formOfPreset, formOfServer, inputOfForm, MCP_PRESETS, testsAsShown, toggledTool, withTransport, type McpForm } from './mcp-form';
import { countText } from '../lib/count-text';

/** The MCP server registry of the assistant settings: servers, their tools' allow-list and secrets. */
export function McpServersPanel() {
  const [servers, setServers] = useState<McpServer[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [form, setForm] = useState<McpForm>(EMPTY_MCP_FORM);
  const [tools, setTools] = useState<McpToolInfo[]>([]);
  const [preset, setPreset] = useState('');
  const [envKey, setEnvKey] = useState('');
  const [envValue, setEnvValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // A refusal or failure is said as an alert, not as a line that reads like a result.
  const [refused, setRefused] = useState(false);
  const say = (text: string | null, refusal = false) => {
    setMessage(text);
    setRefused(refusal);
  };
  // The line sits under the buttons, often below the fold of the settings' scroll area.
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => {
    if (message) line.current?.scrollIntoView?.({ block: 'nearest' });
  }, [message, refused]);

  const reload = useCallback(async (keep: string | null) => {
    try {
      const list = await mcpServersList();
      setServers(list);
      if (keep && !list.some((server) => server.id === keep)) {
        setSelectedId(null);
        setForm(EMPTY_MCP_FORM);
        setTools([]);
      }
    } catch {
      say('Could not load MCP servers.', true);
    }
  }, []);

  useEffect(() => {
    void reload(null);
  }, [reload]);

  const edit = (patch: Partial<McpForm>) => setForm((now) => ({ ...now, ...patch }));
  const select = (server: McpServer | null) => {
    setSelectedId(server?.id ?? null);
    setForm(server ? formOfServer(server) : EMPTY_MCP_FORM);
    setTools([]);
    setPreset('');
  };

  const run = async (action: () => Promise<void>, failure: string) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      say(messageOf(error, failure), true);
    } finally {
      setBusy(false);
    }
  };

  const save = (successText: string, failure: string) =>
    run(async () => {
      const input = inputOfForm(form);
      const saved = selectedId ? await mcpServersUpdate(selectedId, input) : await mcpServersCreate(input);
      setSelectedId(saved.id);
      setForm(formOfServer(saved));
      say(successText);
      await reload(saved.id);
    }, failure);

  const test = () => {
    // The core tests a saved server: a form not saved yet, or changed since, would test something else.
    if (!selectedId || !testsAsShown(form, servers.find((server) => server.id === selectedId))) return say('Save the server before testing.', true);
    void run(async () => {
      const result = await mcpServersTest(selectedId);
      setTools(result.tools);
      say(result.ok ? `Discovered ${countText(result.tools.length, 'tool')}.` : result.error || 'Test failed.', !result.ok);
      await reload(selectedId);
    }, 'MCP test failed.');
  };

  const remove = () => {
    if (!selectedId) return;
    void run(async () => {
      await mcpServersDelete(selectedId);
      say('MCP server removed.');
      await reload(selectedId);
    }, 'Could not delete MCP server.');
  };

  const storeSecret = () => {
    if (!selectedId) return;
    const key = envKey.trim();
    void run(async () => {
      const server = await mcpEnvSetKey(selectedId, key, envValue.trim());
      setForm(formOfServer(server));
      setEnvValue('');
      say(`Stored secret for ${key}.`);
    }, 'Could not store MCP env secret.');
  };

  const choosePreset = (id: string) => {
    setPreset(id);
    const chosen = MCP_PRESETS.find((entry) => entry.id === id);
    if (!chosen) return;
    setSelectedId(null);
    setTools([]);
    setForm(formOfPreset(chosen));
    say(`Loaded ${chosen.label} recipe — save, add secrets, then test/discover tools.`);
  };

  return (
    <section aria-label="MCP servers" className="space-y-3 rounded-lg border border-line p-3" data-testid="mcp-servers">
      <header>
        <h4 className="text-sm font-semibold text-ink">MCP servers</h4>
        <p className="text-xs text-muted">External tools join Korvelt through stdio or HTTP MCP servers. New tools are denied until allow-listed.</p>
      </header>
      <div className="flex flex-wrap items-center gap-2">
        <ul className="flex flex-wrap gap-1" aria-label="Registered MCP servers">
          {servers.map((server) => (
            <li key={server.id}>
              <button
                type="button"
                aria-pressed={server.id === selectedId}
                onClick={() => select(server)}
                className={cn('rounded-md border px-2 py-1 text-xs', server.id === selectedId ? 'border-accent text-ink' : 'border-line text-muted hover:text-ink')}
              >
                {server.name} <span className="text-subtle">{server.enabled ? 'Enabled' : 'Disabled'}</span>
              </button>
            </li>
          ))}
        </ul>
        <Button variant="secondary" size="sm" onClick={() => select(null)}>
          Add server
        </Button>
      </div>
      <Field label="Recipe preset" htmlFor="mcp-preset">
        <Select id="mcp-preset" value={preset} onChange={(event) => choosePreset(event.target.value)}>
          <option value="">Custom server</option>
          {(['Reference connectors', 'Gallery'] as const).map((group) => (
            <optgroup key={group} label={group}>
              {MCP_PRESETS.filter((entry) => entry.group === group).map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {entry.label}
                </option>
              ))}
            </optgroup>
          ))}
        </Select>
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Name" htmlFor="mcp-name">
          <TextInput id="mcp-name" value={form.name} onChange={(event) => edit({ name: event.target.value })} />
        </Field>
        <Field label="Transport" htmlFor="mcp-transport">
          <Select id="mcp-transport" value={form.transport} onChange={(event) => setForm((now) => withTransport(now, event.target.value as 'stdio' | 'http'))}>
            <option value="stdio">stdio (local subprocess)</option>
            <option value="http">HTTP (remote server)</option>
          </Select>
        </Field>
      </div>
      {form.transport === 'http' && (
        <Field label="Server URL" htmlFor="mcp-url">
          <TextInput id="mcp-url" placeholder="https://mcp.example.com/mcp" value={form.url} onChange={(event) => edit({ url: event.target.value })} />
        </Field>
      )}
      <div className="grid grid-cols-2 gap-3">
        <Field label="Command" htmlFor="mcp-command">
          <TextInput id="mcp-command" placeholder="npx" value={form.command} onChange={(event) => edit({ command: event.target.value })} />
        </Field>
        <Field label="Working directory" htmlFor="mcp-cwd">
          <TextInput id="mcp-cwd" value={form.cwd} onChange={(event) => edit({ cwd: event.target.value })} />
        </Field>
      </div>
      <Field label="Arguments (one per line)" htmlFor="mcp-args">
        <TextArea id="mcp-args" rows={3} placeholder={'-y\n@modelcontextprotocol/server-everything'} value={form.argsText} onChange={(event) => edit({ argsText: event.target.value })} />
      </Field>
      <CheckField id="mcp-enabled" label="Enabled" checked={form.enabled} onChange={(enabled) => edit({ enabled })} />
      <CheckField id="mcp-allow-all" label="Allow all discovered tools (shows warning in audit)" checked={form.allowAllTools} onChange={(allowAllTools) => edit({ allowAllTools })} />
      <div className="flex flex-wrap gap-2">
        <Button size="sm" disabled={busy || !canSaveForm(form)} onClick={() => void save('MCP server saved.', 'Could not save MCP server.')}>
          Save
        </Button>
        <Button variant="secondary" size="sm" disabled={busy} onClick={test}>
          Test / discover tools
        </Button>
        {selectedId && (
          <Button variant="danger-ghost" size="sm" disabled={busy} onClick={remove}>
            Remove
          </Button>
        )}
      </div>
      {message && (
        <p ref={line} className={cn('text-xs', refused ? 'text-danger' : 'text-muted')} role={refused ? 'alert' : 'status'} data-testid="mcp-message">
          {message}
        </p>
      )}
      {tools.length > 0 && (
        <div className="space-y-2">
          <p className="text-xs font-medium text-muted">Discovered tools</p>
          <ul className="space-y-1" data-testid="mcp-tools">
            {tools.map((tool) => (
              <li key={tool.name} className="flex items-start gap-2 text-xs">
                <Checkbox
                  className="mt-0.5"
                  aria-label={`Allow ${tool.name}`}
                  checked={form.allowAllTools || form.allowedTools.includes(tool.name)}
                  disabled={form.allowAllTools}
                  onChange={(event) => setForm((now) => toggledTool(now, tool.name, event.target.checked))}
                />
                <span>
                  <span className="text-ink">
                    {tool.name} · {tool.riskClass}
                    {tool.requiresApproval && ' · approval required'}
                  </span>
                  {tool.description && <span className="block text-subtle">{tool.description}</span>}
                </span>
              </li>
            ))}
          </ul>
          <Button variant="secondary" size="sm" disabled={busy} onClick={() => void save('Tool allow-list saved.', 'Could not save allow-list.')}>
            Save allow-list
          </Button>
        </div>
      )}
      {selectedId && (
        <div className="space-y-2">
          <p className="text-xs font-medium text-muted">Environment secret</p>
          <div className="flex gap-2">
            <TextInput aria-label="Environment variable name" placeholder="GITHUB_PERSONAL_ACCESS_TOKEN" value={envKey} onChange={(event) => setEnvKey(event.target.value)} />
            <TextInput aria-label="Secret value" type="password" autoComplete="off" placeholder="secret value" value={envValue} onChange={(event) => setEnvValue(event.target.value)} />
            <Button variant="secondary" size="sm" className="h-9" disabled={busy || envKey.trim() === '' || envValue.trim() === ''} onClick={storeSecret}>
              Store in keychain
            </Button>
          </div>
          {form.envKeys.length > 0 && <p className="text-xs text-subtle">Stored keys: {form.envKeys.join(', ')}</p>}
        </div>
      )}
    </section>
  );
}
