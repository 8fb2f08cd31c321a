// A command that answers long after the page that asked for it is gone: the page reloads
// again and again while an MCP server holds its answer for more than ten seconds (longer
// than the web view lets an idle page engine live), then the answer comes. It goes to the
// reply of a page that no longer exists and is dropped there; the window lives on, and a
// command from the page of the day answers.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { testId, WAIT_MS, type Page } from './page_helpers';

const SCRIPT = fileURLToPath(new URL('./mcp_tool_server.py', import.meta.url));
// Longer than the web view keeps the engine of a page that asked and then went.
const HELD_MS = 11_000;
const MIN_RELOADS = 6;

let page: Page;
let hold = '';

const flow = useFlow({ screenshots: 'late-answer' }, async () => {
  page = flow.page;
  await page.startEmpty();
  hold = flow.scratch('korvelt-e2e-late-answer-');
});

/** Whether the fixture server has ended (the core ends it once its test is done). */
function serverGone(): boolean {
  const pid = Number(readFileSync(join(hold, 'pid'), 'utf8'));
  try {
    process.kill(pid, 0);
    return false;
  } catch {
    return true;
  }
}

describe('an answer that comes after many reloads', () => {
  it('is dropped with the page that asked, and the window answers the next command', async () => {
    const server = await page.invoke<{ id: string }>('mcp_servers_create', {
      input: { name: 'Held', transport: 'stdio', command: 'python3', args: [SCRIPT, 'get_status', 'Held answer', '', hold], enabled: true },
    });
    // Asked from this page and never awaited: the reloads below end the page, not the call.
    await page.driver.executeScript(
      'window.korvelt.invoke("mcp_servers_test", { id: arguments[0] }).catch(() => undefined);',
      server.id,
    );
    await page.driver.wait(() => existsSync(join(hold, 'asked')), WAIT_MS, 'the server asked');
    const askedAt = Date.now();
    let reloads = 0;
    while (reloads < MIN_RELOADS || Date.now() - askedAt < HELD_MS) {
      await page.reload();
      reloads += 1;
    }
    await page.driver.wait(async () => (await page.text(testId('health-text'))) === 'Desktop bridge is ready.', WAIT_MS);
    // The answer comes now; the core ends the server once it has it.
    writeFileSync(join(hold, 'release'), '');
    await page.driver.wait(() => serverGone(), WAIT_MS, 'the held server ended');
    await page.reload();
    expect(await page.invoke<Array<{ id: string }>>('mcp_servers_list')).toEqual([expect.objectContaining({ id: server.id })]);
    expect(await page.invoke('health_check')).toBe('Desktop bridge is ready.');
    await page.screenshot('01-after-late-answer');
  });
});
