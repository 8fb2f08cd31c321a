// An MCP server registered in the Korvelt AI settings: a save refused without a command, a
// fixture server over standard streams whose tool's description, an argument, holds blanks,
// its tools found and one allow-listed, and the server found again after a reload.
import { fileURLToPath } from 'node:url';
import { By, Key, until } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

// The fixture lists one tool whose description is its second argument, so the page shows
// whether that argument arrived whole.
const SCRIPT = fileURLToPath(new URL('./mcp_tool_server.py', import.meta.url));
const TITLE = 'Korvelt loopback fixture';

let page: Page;

const flow = useFlow({ screenshots: 'mcp-flow' }, () => {
  page = flow.page;
});

async function openAiSettings(): Promise<void> {
  await page.openSettings('Korvelt AI', byText('button', 'Advanced AI settings'));
  // The editor sits in the advanced part of the section.
  await (await page.waitFor(byText('button', 'Advanced AI settings'))).click();
  await page.waitFor(byTestId('mcp-servers'));
}

async function fill(id: string, text: string): Promise<void> {
  await page.type(await page.waitFor(By.id(id)), text);
}

describe('an MCP server in the settings', () => {
  it('refuses to save a stdio server without a command', async () => {
    await page.startEmpty();
    await openAiSettings();
    await fill('mcp-name', 'fixture');
    const save = await page.waitFor(byText('button', 'Save'));
    expect(await save.isEnabled()).toBe(false);
    await page.screenshot('01-no-command');
    // A server not saved yet is not tested: the section says why.
    await (await page.waitFor(byText('button', 'Test / discover tools'))).click();
    await page.waitForText(`${testId('mcp-message')}[role="alert"]`, 'Save the server before testing.');
    // In sight, not below the fold of the settings' scroll area.
    const inSight = () =>
      page.driver.executeScript<boolean>(`
        const line = document.querySelector('[data-testid="mcp-message"]').getBoundingClientRect();
        const body = document.querySelector('[data-testid="settings-dialog"] [data-testid="dialog-body"]').getBoundingClientRect();
        return line.top >= body.top - 1 && line.bottom <= body.bottom + 1;`);
    await page.driver.wait(inSight, WAIT_MS, 'the line in sight');
    await page.screenshot('01b-test-before-save');
  });

  it('saves the fixture server with an argument that holds blanks, and discovers its tool', async () => {
    await fill('mcp-command', 'python3');
    // One argument per line, as a person types them.
    const args = await page.waitFor(By.id('mcp-args'));
    await args.sendKeys(SCRIPT, Key.ENTER, 'get_status', Key.ENTER, TITLE);
    await (await page.waitFor(By.id('mcp-enabled'))).click();
    const save = await page.waitFor(byText('button', 'Save'));
    await page.driver.wait(until.elementIsEnabled(save), WAIT_MS);
    await save.click();
    await page.waitForText(testId('mcp-message'), 'MCP server saved.');
    const [server] = await page.invoke<Array<{ args: string[]; enabled: boolean }>>('mcp_servers_list');
    expect(server).toMatchObject({ args: [SCRIPT, 'get_status', TITLE], enabled: true });

    await (await page.waitFor(byText('button', 'Test / discover tools'))).click();
    await page.waitForText(testId('mcp-message'), 'Discovered 1 tool.');
    expect(await page.text(testId('mcp-tools'))).toContain(TITLE);
    await page.screenshot('02-discovered');
  });

  it('allow-lists the discovered tool', async () => {
    const allow = await page.waitFor(By.css('input[aria-label="Allow get_status"]'));
    await allow.click();
    await page.driver.wait(() => allow.isSelected(), WAIT_MS, 'get_status checked');
    const saveList = await page.waitFor(byText('button', 'Save allow-list'));
    // Below the fold of the settings' scroll area, where a person scrolls to it.
    await page.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', saveList);
    await page.clickEnabled(byText('button', 'Save allow-list'));
    await page.waitForText(testId('mcp-message'), 'Tool allow-list saved.');
    const [server] = await page.invoke<Array<{ allowedTools: string[] }>>('mcp_servers_list');
    expect(server!.allowedTools).toEqual(['get_status']);
  });

  it('shows the stored arguments one per line after a reload', async () => {
    await page.reload();
    await openAiSettings();
    await (await page.waitFor(By.xpath('//ul[@aria-label="Registered MCP servers"]//button'))).click();
    const args = await page.waitFor(By.id('mcp-args'));
    expect(await args.getAttribute('value')).toBe(`${SCRIPT}\nget_status\n${TITLE}`);
    await page.screenshot('03-after-reload');
  });
});
