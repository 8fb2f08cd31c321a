// Snippets, the command palette, the shortcuts and named workspaces in the real window: a
// snippet saved after a refused empty form, run with a placeholder into a local shell, found
// again through the palette, and kept across a reload; a named workspace saved with one shell,
// loaded back over two after a reload, taking up its shell again and ending the other.
import { By, Key, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, WAIT_MS, type Page } from './page_helpers';

let page: Page;

const flow = useFlow({ screenshots: 'palette-flow' }, () => {
  page = flow.page;
});
const waitGone = (testId: string) => page.driver.wait(async () => (await page.count(`[data-testid="${testId}"]`)) === 0, WAIT_MS);
async function chord(key: string, shift = false): Promise<void> {
  const actions = page.driver.actions().keyDown(Key.CONTROL);
  if (shift) actions.keyDown(Key.SHIFT);
  actions.sendKeys(key);
  if (shift) actions.keyUp(Key.SHIFT);
  await actions.keyUp(Key.CONTROL).perform();
}
const localText = () =>
  page.driver.executeScript<string>(
    `return [...document.querySelectorAll('[role="group"][aria-label="Local terminal"] .xterm-rows')].map((rows) => rows.textContent ?? '').join('\\n')`,
  );

async function reloadPage(): Promise<void> {
  await page.driver.navigate().refresh();
  await page.driver.wait(
    async () => (await page.driver.executeScript<string | null>(`return document.querySelector('[data-testid="health-text"]')?.textContent ?? null`)) === 'Desktop bridge is ready.',
    WAIT_MS,
  );
}

describe('snippets and the palette', () => {
  it('starts from an empty window and opens a local shell with Ctrl+T', async () => {
    await reloadPage();
    await page.driver.executeScript(`localStorage.clear(); localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}')`);
    await reloadPage();
    await page.driver.findElement(By.css('body')).click();
    await chord('t');
    await page.waitFor(By.css('[role="group"][aria-label="Local terminal"]'), WAIT_MS);
    await page.driver.wait(async () => (await localText()).trim() !== '', WAIT_MS);
  });

  it('refuses an empty snippet, then saves one with a placeholder', async () => {
    await page.driver.findElement(By.css('button[aria-label="Manage snippets"]')).click();
    const manager = await page.waitFor(byTestId('snippet-manager'));
    await manager.findElement(byText('button', 'Add snippet')).click();
    await page.driver.wait(async () => (await manager.getText()).includes('Snippet name is required.'), WAIT_MS);
    expect(await manager.getText()).toContain('Snippet command is required.');
    await page.screenshot('01-snippet-refused');

    await manager.findElement(By.id('snippet-name')).sendKeys('Greet');
    await manager.findElement(By.id('snippet-command')).sendKeys('echo hello-$1 $10');
    await manager.findElement(By.id('snippet-tag')).sendKeys('demo', Key.ENTER);
    await manager.findElement(byText('button', 'Add snippet')).click();
    await page.waitFor(byTestId('snippet-row'));
    expect(await (await manager.findElement(byTestId('snippet-row'))).getAttribute('textContent')).toContain('echo hello-$1 $10');
    await manager.findElement(By.css('button[aria-label="Pin Greet"]')).click();
    await page.screenshot('02-snippet-saved');
  });

  it('runs the snippet into the local shell once its placeholder has a value', async () => {
    await page.driver.findElement(By.css('button[aria-label="Run Greet"]')).click();
    const dialog = await page.waitFor(byTestId('snippet-run-dialog'));
    expect(await dialog.getText()).toContain('This will write into Local.');
    const run = await dialog.findElement(byText('button', 'Run in session'));
    expect(await run.isEnabled()).toBe(false);
    await dialog.findElement(By.css('input[placeholder="Value for $1"]')).sendKeys('palette');
    const preview = await dialog.findElement(byTestId('snippet-preview'));
    await page.driver.wait(async () => (await preview.getText()) === 'echo hello-palette $10', WAIT_MS, 'the filled preview');
    await page.screenshot('03-snippet-run');
    await run.click();
    await waitGone('snippet-run-dialog');
    await page.driver.wait(async () => (await localText()).split('hello-palette').length > 2, WAIT_MS);
  });

  it('finds the snippet in the palette with Ctrl+K, and says when nothing matches', async () => {
    await chord('k');
    const palette = await page.waitFor(byTestId('command-palette'));
    const search = await palette.findElement(By.css('input'));
    await search.sendKeys('zzzzqq');
    await page.driver.wait(async () => (await palette.getText()).includes('No matching commands.'), WAIT_MS);
    await page.screenshot('04-palette-nothing');
    // Emptied with keys, so the palette sees it; a WebDriver clear() is not seen by React.
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await search.sendKeys('greet');
    await page.driver.wait(async () => (await palette.getText()).includes('Greet'), WAIT_MS);
    await page.screenshot('05-palette-snippet');
    await search.sendKeys(Key.ENTER);
    await waitGone('command-palette');
    const dialog = await page.waitFor(byTestId('snippet-run-dialog'));
    await dialog.findElement(byText('button', 'Cancel')).click();
    await waitGone('snippet-run-dialog');
  });

  it('keeps the snippet and its pin across a reload', async () => {
    await reloadPage();
    expect(await page.driver.executeScript(`return localStorage.getItem('korvelt.snippetPins.v1')`)).toMatch(/^\["[^"]+"\]$/);
    // A click on the status bar takes the focus out of the restored terminal, which keeps its keys.
    await page.driver.findElement(byTestId('health-text')).click();
    await chord('s', true);
    const manager = await page.waitFor(byTestId('snippet-manager'));
    await page.waitFor(byTestId('snippet-row'));
    expect(await (await manager.findElement(By.css('button[aria-label="Pin Greet"]'))).getAttribute('title')).toBe('Unpin from workspace');
    await page.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone('snippet-manager');
  });
});

describe('named workspaces', () => {
  const localIds = () => page.driver.executeAsyncScript<string[]>(
    `const done = arguments[arguments.length - 1];
     window.korvelt.invoke('local_pty_list', {}).then((list) => done(list.map((info) => info.id)), () => done(null));`,
  );

  async function openGeneralSettings(): Promise<WebElement> {
    await page.driver.findElement(byTestId('health-text')).click();
    await chord(',');
    const dialog = await page.waitFor(byTestId('settings-dialog'));
    await page.waitFor(byTestId('workspaces-panel'));
    return dialog;
  }

  let savedShell: string[] = [];

  it('saves the window under a name, which a blank name cannot', async () => {
    savedShell = await localIds();
    expect(savedShell).toHaveLength(1);
    const dialog = await openGeneralSettings();
    const save = await dialog.findElement(byText('button', 'Save current'));
    expect(await save.isEnabled()).toBe(false);
    await dialog.findElement(By.id('workspace-name')).sendKeys('   ');
    expect(await save.isEnabled()).toBe(false);
    await dialog.findElement(By.id('workspace-name')).sendKeys('Night shift');
    await save.click();
    await page.driver.wait(async () => (await dialog.getText()).includes('Saved workspace "Night shift".'), WAIT_MS);
    expect(await dialog.getText()).toContain('1 tabs');
    await page.screenshot('06-workspace-saved');
    await dialog.findElement(byText('button', 'Cancel')).click();
    await waitGone('settings-dialog');
  });

  it('after a reload, loads it over two shells: asks first, keeps its own shell and ends the other', async () => {
    await page.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    await page.driver.wait(async () => (await page.count('[data-testid="session-tab"]')) === 2, WAIT_MS);
    await page.driver.wait(async () => (await localIds()).length === 2, WAIT_MS);
    await reloadPage();
    await page.driver.wait(async () => (await page.count('[data-testid="session-tab"]')) === 2, WAIT_MS);

    const dialog = await openGeneralSettings();
    await (await page.waitFor(By.xpath('//ul[@aria-label="Saved workspaces"]//button[contains(., "Night shift")]'))).click();
    await dialog.findElement(byText('button', 'Load')).click();
    const confirm = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Replace open tabs?"]]'));
    await page.screenshot('07-workspace-confirm');
    await confirm.findElement(byText('button', 'Load workspace')).click();
    await page.driver.wait(async () => (await dialog.getText()).includes('Loaded "Night shift"'), WAIT_MS);
    await page.screenshot('08-workspace-loaded');
    await dialog.findElement(byText('button', 'Cancel')).click();
    await waitGone('settings-dialog');

    await page.driver.wait(async () => (await page.count('[data-testid="session-tab"]')) === 1, WAIT_MS);
    await page.driver.wait(async () => JSON.stringify(await localIds()) === JSON.stringify(savedShell), WAIT_MS);
    await page.driver.wait(async () => (await page.count(`[data-session-id="${savedShell[0]}"]`)) === 1, WAIT_MS);
    await page.screenshot('09-workspace-window');
  });
});
