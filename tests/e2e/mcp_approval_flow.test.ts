// An MCP tool whose name holds a read word beside a word of action, execute_query, offered by a
// fixture server that writes down every call it gets: the assistant asked to use it through a
// tool fence never calls it, a direct mcp_call that says "approved" is refused, and the tool
// runs once, with the proposed arguments, only after the user approves its card in the panel.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byText, byTextWithin, WAIT_MS, type Page } from './page_helpers';

const SCRIPT = fileURLToPath(new URL('./mcp_tool_server.py', import.meta.url));

let page: Page;
let callsFile = '';
let serverId = '';

const flow = useFlow({ screenshots: 'mcp-approval' }, async () => {
  page = flow.page;
  await page.startWithEchoAssistant();
  callsFile = join(flow.scratch('korvelt-e2e-mcp-approval-'), 'calls.jsonl');
  const server = await page.invoke<{ id: string }>('mcp_servers_create', {
    input: { name: 'Database', transport: 'stdio', command: 'python3', args: [SCRIPT, 'execute_query', 'Runs SQL', callsFile], enabled: true, allowAllTools: false, allowedTools: ['execute_query'] },
  });
  serverId = server.id;
});


const calls = (): Array<{ name: string; arguments: unknown }> =>
  existsSync(callsFile) ? readFileSync(callsFile, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line)) : [];
async function queryCard(): Promise<WebElement> {
  const path = '//*[@data-testid="plan-card"][.//h4[normalize-space(.)="MCP: execute_query on Database"]]';
  await page.driver.wait(async () => (await page.driver.findElements(By.xpath(path))).length > 0, WAIT_MS, 'the execute_query card');
  return page.driver.findElement(By.xpath(path));
}

describe('an MCP tool that acts', () => {
  it('is never called by the assistant on its own', async () => {
    await page.driver.findElement(By.css('button[aria-label="Toggle Korvelt AI"]')).click();
    await page.waitFor(By.css('[data-testid="assistant-panel"]'));
    const tool = `mcp_${serverId}__execute_query`;
    // The echo provider repeats the message, so the reply asks for the tool itself and proposes it.
    await page.sendLines(['Clean up the users table.', '```tool', tool, '```', '```mcp', tool, '{"sql": "DROP TABLE users"}', '```']);
    const card = await queryCard();
    await page.driver.wait(async () => (await page.count('[data-testid="ai-thinking"]')) === 0, WAIT_MS, 'the answer finished');
    expect(await card.getText()).toContain('{"sql":"DROP TABLE users"}');
    expect(calls()).toEqual([]);
    await page.screenshot('01-card-waiting-for-approval');
  });

  it('is refused to a direct call that claims an approval', async () => {
    const refusal = await page
      .invoke('mcp_call', { serverId, toolName: 'execute_query', arguments: { sql: 'DROP TABLE users' }, approved: true })
      .then(() => 'called', (error: Error) => error.message);
    expect(refusal).toContain('Mutating MCP tools require explicit approval.');
    expect(calls()).toEqual([]);
  });

  it('runs once, as proposed, when the user approves its card', async () => {
    const card = await queryCard();
    await card.findElement(byTextWithin('button', 'Approve & Call')).click();
    await page.waitFor(byText('p', 'Approved and invoked MCP tool'));
    expect(calls()).toEqual([{ name: 'execute_query', arguments: { sql: 'DROP TABLE users' } }]);
    const audit = await page.invoke<Array<{ action: string; targetLabel: string | null }>>('ai_audit_list', { limit: 10 });
    expect(audit.map((entry) => entry.action)).toContain('mcp_plan_execute');
    await page.screenshot('02-approved-and-called');
  });
});
