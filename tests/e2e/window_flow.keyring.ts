// The window as a person handles it: a key generated in Manage keys whose public line is copied
// and pasted back, two local shells one above the other whose divider stops before the lower
// terminal drops below five rows, the keyboard back in the terminal after the palette and after
// Cancel in the pane and window questions, a pane closed only after its question with the focus
// going beside it, and the window's own close button asking while shells are live. The close requests go to the window as a window
// manager sends them, through the X server.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { By, Key, Origin } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, byTextWithin, testId, WAIT_MS, type Page } from './page_helpers';

const KEY_NAME = 'deploy-box';
const SHOWN_PANES = '[role="tabpanel"][aria-hidden="false"] [data-testid="pane"]';
const TERMINAL = '[role="group"][aria-label="Local terminal"]';
const CLOSER = fileURLToPath(new URL('./x11_close_window.py', import.meta.url));

let page: Page;

const flow = useFlow({ screenshots: 'window-flow' }, async () => {
  page = flow.page;
  await page.startEmpty();
});

/** Sends the window a close request as its title bar's close button would; false when the window is gone. */
function requestWindowClose(mode: 'close' | 'find' = 'close'): boolean {
  const run = spawnSync('python3', mode === 'find' ? [CLOSER, '--find'] : [CLOSER], { encoding: 'utf8', timeout: 30_000 });
  if (run.status === 2 || run.error) throw new Error(`x11_close_window: ${run.stderr || run.error}`);
  return run.status === 0;
}

/** Per shown pane, top to bottom then left to right: whether it is focused, and its terminal's rows. */
const panes = () =>
  page.driver.executeScript<Array<{ focused: boolean; rows: number; top: number; left: number; height: number }>>(
    `return [...document.querySelectorAll(arguments[0])].map((pane) => {
       const box = pane.getBoundingClientRect();
       return { focused: pane.dataset.focused === 'true', rows: pane.querySelectorAll('.xterm-rows > div').length,
                top: Math.round(box.top), left: Math.round(box.left), height: Math.round(box.height) };
     }).sort((a, b) => a.top - b.top || a.left - b.left)`,
    SHOWN_PANES,
  );

/** The index, in the order of `panes`, of the pane holding the keyboard, or -1. */
const paneWithKeyboard = () =>
  page.driver.executeScript<number>(
    `const sorted = [...document.querySelectorAll(arguments[0])].sort((a, b) => {
       const x = a.getBoundingClientRect(), y = b.getBoundingClientRect();
       return Math.round(x.top) - Math.round(y.top) || Math.round(x.left) - Math.round(y.left);
     });
     return sorted.findIndex((pane) => pane.contains(document.activeElement) && document.activeElement.tagName === 'TEXTAREA');`,
    SHOWN_PANES,
  );

const terminalText = (index: number) =>
  page.driver.executeScript<string>(
    `const sorted = [...document.querySelectorAll(arguments[0])].sort((a, b) => {
       const x = a.getBoundingClientRect(), y = b.getBoundingClientRect();
       return Math.round(x.top) - Math.round(y.top) || Math.round(x.left) - Math.round(y.left);
     });
     return sorted[arguments[1]]?.querySelector('.xterm-rows')?.textContent ?? '';`,
    SHOWN_PANES,
    index,
  );

async function clickTerminal(index: number): Promise<void> {
  const terminals = await page.driver.findElements(By.css(`${SHOWN_PANES} ${TERMINAL}`));
  const ordered = await Promise.all(terminals.map(async (t) => ({ t, box: await t.getRect() })));
  ordered.sort((a, b) => Math.round(a.box.y) - Math.round(b.box.y) || Math.round(a.box.x) - Math.round(b.box.x));
  await ordered[index]!.t.click();
}

async function openShellInEmptyPane(count: number): Promise<void> {
  // A notification in the corner may lie over a small pane's button for its few seconds.
  await page.driver.wait(async () => (await page.count('button[aria-label="Dismiss notification"]')) === 0, WAIT_MS, 'notifications gone');
  await page.clickEnabled(By.xpath(`//*[@data-testid="pane"]//button[normalize-space(.)="Open local shell"]`));
  await page.driver.wait(async () => (await page.count(`${SHOWN_PANES} ${TERMINAL}`)) === count, WAIT_MS, `${count} local terminals`);
  await page.driver.wait(async () => (await panes()).every((pane) => pane.rows > 0), WAIT_MS, 'every terminal drawn');
}

describe('the window', () => {
  it("copies a generated key's public line, which pastes back whole", async () => {
    await (await page.waitFor(By.css('button[aria-label="Manage keys"]'))).click();
    const manager = await page.waitFor(byTestId('key-manager'));
    await page.type(await manager.findElement(By.css('input[placeholder="e.g. work-laptop"]')), KEY_NAME);
    await manager.findElement(byTextWithin('button', 'Generate key')).click();
    const shown = await page.waitFor(byTestId('generated-public-key'));
    const keys = await page.invoke<Array<{ id: string; name: string }>>('keys_list');
    const expected = await page.invoke<string>('keys_public_key', { id: keys.find((key) => key.name === KEY_NAME)!.id });
    expect(expected).toMatch(/^ssh-ed25519 \S+$/);
    expect(await (await shown.findElement(By.css('textarea'))).getAttribute('value')).toBe(expected);
    await page.screenshot('01-generated-public-key');

    await (await shown.findElement(byTextWithin('button', 'Copy public key'))).click();
    await page.waitFor(By.xpath('//*[normalize-space(.)="Public key copied"]'));
    // Pasted where a person would paste it next: the key field of the import form.
    await manager.findElement(byTextWithin('button', 'Import existing')).click();
    const field = await manager.findElement(By.css('textarea[placeholder*="BEGIN OPENSSH PRIVATE KEY"]'));
    await field.click();
    await page.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
    await page.driver.wait(async () => (await field.getAttribute('value')) === expected, WAIT_MS, 'the public line pasted');
    await page.screenshot('02-public-key-pasted');

    // The listed key copies the same line.
    await page.type(field, 'x');
    await (await manager.findElement(By.css(`button[aria-label="Copy public key of ${KEY_NAME}"]`))).click();
    await field.click();
    await page.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
    await page.driver.wait(async () => (await field.getAttribute('value')) === expected, WAIT_MS, 'the listed key pasted');
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await manager.findElement(byTextWithin('button', 'Close')).click();
    await page.driver.wait(async () => (await page.count(testId('key-manager'))) === 0, WAIT_MS);
  });

  it('keeps the lower terminal at five rows however far its divider is dragged', async () => {
    await page.clickEnabled(byText('button', 'Open local terminal'));
    await page.driver.wait(async () => (await page.count(`${SHOWN_PANES} ${TERMINAL}`)) === 1, WAIT_MS, 'the local terminal');
    await page.clickEnabled(By.css('button[aria-label="Split vertically"]'));
    await openShellInEmptyPane(2);

    const divider = await page.waitFor(By.css('[role="separator"][aria-label="Resize panes"]'));
    const layout = await (await page.waitFor(By.css('[role="tabpanel"][aria-hidden="false"] [data-testid="pane-layout"]'))).getRect();
    const start = await divider.getRect();
    // Down to the layout's bottom edge.
    const down = Math.round(layout.y + layout.height - (start.y + start.height / 2)) - 2;
    await page.driver.actions().move({ origin: divider }).press().move({ origin: Origin.POINTER, x: 0, y: down, duration: 300 }).release().perform();
    await page.driver.wait(async () => (await panes())[1]!.height < layout.height / 3, WAIT_MS, 'the lower pane made small');
    // The emulator fits itself a few frames after the layout settles.
    await page.holdsWithin(async () => (await panes())[1]!.rows >= 5, 5_000);
    await page.screenshot('03-divider-dragged-down');
    const [upper, lower] = await panes();
    expect(lower!.rows).toBeGreaterThanOrEqual(5);
    expect(upper!.rows).toBeGreaterThan(lower!.rows);
  });

  it('gives the keyboard back to the terminal after Escape from the palette', async () => {
    await clickTerminal(0);
    await page.driver.wait(async () => (await paneWithKeyboard()) === 0, WAIT_MS, 'the upper terminal focused');
    await page.driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await page.waitFor(byTestId('command-palette'));
    await page.driver.actions().sendKeys(Key.ESCAPE).perform();
    await page.driver.wait(async () => (await page.count(testId('command-palette'))) === 0, WAIT_MS, 'the palette closed');
    await page.driver.wait(async () => (await paneWithKeyboard()) === 0, WAIT_MS, 'the upper terminal has the keyboard again');
    // The next keys reach the shell.
    await page.driver.actions().sendKeys('echo typed-after-palette', Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText(0)).includes('typed-after-palette'), WAIT_MS, 'the typed line ran');
  });

  it('asks before closing a pane with a live shell, then focuses the pane beside it', async () => {
    // Upper | (lower-left | lower-right): the new right pane gets a shell and the focus.
    await clickTerminal(1);
    await page.clickEnabled(By.css('button[aria-label="Split horizontally"]'));
    await openShellInEmptyPane(3);
    expect((await panes()).map((pane) => pane.focused)).toEqual([false, false, true]);

    const closePane = By.xpath('//*[@role="group" and @aria-label="Panes"]//button[normalize-space(.)="Close pane"]');
    await page.clickEnabled(closePane);
    const question = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Close pane?"]]'));
    await page.screenshot('04-close-pane-asks');
    await (await question.findElement(byTextWithin('button', 'Cancel'))).click();
    await page.driver.wait(async () => (await page.count('[role="dialog"]')) === 0, WAIT_MS, 'the question gone');
    expect(await page.count(`${SHOWN_PANES} ${TERMINAL}`)).toBe(3);
    // The keyboard is back in the pane's terminal: the next keys reach its shell.
    await page.driver.wait(async () => (await paneWithKeyboard()) === 2, WAIT_MS, 'the right terminal has the keyboard again');
    await page.driver.actions().sendKeys('echo typed-after-close-pane-cancel', Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText(2)).includes('typed-after-close-pane-cancel'), WAIT_MS, 'the typed line ran');
    await page.screenshot('04b-close-pane-cancelled-keys-in-terminal');

    await page.clickEnabled(closePane);
    const again = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Close pane?"]]'));
    await (await again.findElement(byTextWithin('button', 'Close pane'))).click();
    await page.driver.wait(async () => (await panes()).length === 2, WAIT_MS, 'the pane closed');
    // The lower pane, beside the closed one, has the focus, not the first pane.
    await page.driver.wait(async () => (await panes()).map((pane) => pane.focused).join() === 'false,true', WAIT_MS, 'the neighbour focused');
    await page.screenshot('05-pane-closed-neighbour-focused');
  });

  it('asks before the window closes on live shells; Cancel keeps everything, Close window closes', async () => {
    expect(requestWindowClose()).toBe(true);
    const question = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Close Korvelt Terminal?"]]'));
    expect(await question.getText()).toContain('2 active sessions are open');
    await page.screenshot('06-window-close-asks');
    await (await question.findElement(byTextWithin('button', 'Cancel'))).click();
    await page.driver.wait(async () => (await page.count('[role="dialog"]')) === 0, WAIT_MS, 'the question gone');
    // The window stays and the shells live on.
    expect(requestWindowClose('find')).toBe(true);
    expect(await page.count(`${SHOWN_PANES} ${TERMINAL}`)).toBe(2);
    expect(await (await page.tabOf('Local')).getAttribute('data-status')).toBe('connected');
    // The next keys reach the focused pane's shell.
    await page.driver.wait(async () => (await paneWithKeyboard()) === 1, WAIT_MS, 'the lower terminal has the keyboard');
    await page.driver.actions().sendKeys('echo typed-after-window-cancel', Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText(1)).includes('typed-after-window-cancel'), WAIT_MS, 'the typed line ran');
    await page.screenshot('06b-window-close-cancelled-keys-in-terminal');

    expect(requestWindowClose()).toBe(true);
    const confirm = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Close Korvelt Terminal?"]]'));
    await page.screenshot('07-window-close-asked-again');
    // The window may be gone before the driver hears back about the click.
    await (await confirm.findElement(byTextWithin('button', 'Close window'))).click().catch(() => undefined);
    const deadline = Date.now() + WAIT_MS;
    while (requestWindowClose('find') && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 250));
    expect(requestWindowClose('find')).toBe(false);
  });
});
