// The window used with the keyboard alone: from the welcome dialog to a saved host, connected
// through the command palette, out of the terminal into Files, a file copied and another deleted,
// and a forward rule removed, with the keyboard on a control of the view after each step and
// never on the page itself.
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, testId, WAIT_MS, type Page } from './page_helpers';

const HOST = 'keys-box';

let page: Page;
let localDir = '';
let remoteDir = '';

const flow = useFlow({ screenshots: 'keyboard-flow', sshd: true }, () => {
  page = flow.page;
  localDir = flow.scratch('korvelt-e2e-keys-');
  writeFileSync(join(localDir, 'notes.txt'), 'copied by keys\n');
  // Written by the sshd's login user.
  remoteDir = flow.scratch('korvelt-e2e-keys-remote-', 0o777);
});

/** Where the keyboard is: "body" for the page itself, else the element with its name and the view it is in. */
const focusPlace = () =>
  page.driver.executeScript<string>(`
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    const area = active.closest('[data-testid]');
    const name = active.getAttribute('aria-label') || active.textContent.trim().slice(0, 40);
    return active.tagName.toLowerCase() + ' "' + name + '" in ' + (area ? area.getAttribute('data-testid') : 'page');`);

const keyboardIn = (selector: string) => page.driver.executeScript<boolean>('return !!document.activeElement?.closest(arguments[0])', selector);
const keyboardOn = (selector: string) => page.driver.executeScript<boolean>('return !!document.activeElement?.matches(arguments[0])', selector);
/** The keyboard is on a button reading `text` inside what `within` selects. */
const keyboardOnButton = (within: string, text: string) =>
  page.driver.executeScript<boolean>(
    `const active = document.activeElement;
     return !!active && active.tagName === 'BUTTON' && active.textContent.trim() === arguments[1] && !!active.closest(arguments[0]);`,
    within,
    text,
  );

const press = (...keys: string[]) => page.driver.actions().sendKeys(...keys).perform();
const chord = (modifier: string, key: string) => page.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();

/** Tab (or Shift+Tab) through the page until `reached` holds; a bounded walk. */
async function tabUntil(reached: () => Promise<boolean>, what: string, backwards = false): Promise<void> {
  for (let step = 0; step < 150; step++) {
    if (await reached()) return;
    if (backwards) await chord(Key.SHIFT, Key.TAB);
    else await press(Key.TAB);
  }
  throw new Error(`Tab never reached ${what}; the keyboard is on ${await focusPlace()}`);
}
const tabTo = (selector: string, backwards = false) => tabUntil(() => keyboardOn(selector), selector, backwards);
const tabToButton = (within: string, text: string, backwards = false) => tabUntil(() => keyboardOnButton(within, text), `"${text}" in ${within}`, backwards);

async function runFromPalette(search: string): Promise<void> {
  const field = 'input[aria-label="Search hosts, snippets, and actions…"]';
  await chord(Key.CONTROL, 'k');
  await page.waitFor(By.css(field));
  await page.driver.wait(async () => keyboardOn(field), WAIT_MS, 'the palette has the keyboard');
  await press(search);
  await page.driver.wait(async () => (await page.text(`${testId('palette-item')}[aria-selected="true"] span`)) === search, WAIT_MS, `"${search}" first in the palette`);
  await press(Key.ENTER);
  await page.driver.wait(async () => (await page.count(testId('command-palette'))) === 0, WAIT_MS, 'the palette closed');
}

const notOnThePage = (what: string) => page.driver.wait(async () => (await focusPlace()) !== 'body', WAIT_MS, `the keyboard on a control after ${what}`);

describe('the keyboard alone', () => {
  it('keeps a control after Add host opened from the welcome dialog is closed', async () => {
    await page.driver.wait(async () => (await page.text(testId('health-text'))) === 'Desktop bridge is ready.', WAIT_MS, 'the desktop bridge');
    await page.inPage('localStorage.clear()');
    await page.reload();
    await page.waitFor(byTestId('welcome-dialog'));
    await tabToButton(testId('welcome-dialog'), 'Add your first host');
    await press(Key.ENTER);
    await page.waitFor(byTestId('host-editor'));
    await press(Key.ESCAPE);
    await page.driver.wait(async () => (await page.count(testId('host-editor'))) === 0, WAIT_MS, 'the host editor closed');
    await notOnThePage('the host editor closed');
    expect(await keyboardIn('[data-shown-area]')).toBe(true);
  });

  it('connects a saved host from the palette and trusts its key', async () => {
    await page.saveLoopbackHost(flow.sshd, HOST);
    await page.waitFor(byTestId('host-row'));
    await runFromPalette(HOST);
    await page.waitFor(byTestId('host-key-dialog'));
    await tabToButton(testId('host-key-dialog'), 'Trust & connect');
    await press(Key.ENTER);
    await page.driver.wait(async () => (await (await page.tabOf(HOST)).getAttribute('data-status')) === 'connected', WAIT_MS, `${HOST} connected`);
    await page.driver.wait(async () => keyboardOn('.xterm-helper-textarea'), WAIT_MS, 'the terminal has the keyboard');
    await page.screenshot('01-connected');
  });

  it('puts the cursor after an emoji where the programs count it, two cells on', async () => {
    // The terminal answers the cursor position report with its own column: 8 after "ab😀ef|" when the emoji takes two cells.
    await press(`bash -c 'printf "ab\\360\\237\\230\\200ef|\\033[6n"; read -rs -d R pos; echo " col=\${pos##*;}"'`, Key.ENTER);
    const screenText = () => page.text('[role="group"][aria-label="SSH terminal"] .xterm-rows');
    await page.driver.wait(async () => /col=\d+/.test(await screenText()), WAIT_MS, 'the column reported');
    expect(/col=(\d+)/.exec(await screenText())?.[1]).toBe('8');
  });

  it('keeps Tab in the terminal and leaves it through the palette for Files', async () => {
    await press(Key.TAB);
    await chord(Key.SHIFT, Key.TAB);
    expect(await keyboardOn('.xterm-helper-textarea')).toBe(true);
    await runFromPalette('Files');
    await page.waitFor(byTestId('file-browser'));
    await notOnThePage('Files opened');
    expect(await keyboardIn(testId('file-browser'))).toBe(true);
    await page.screenshot('02-files-by-keys');
  });

  it('copies a file into the server folder', async () => {
    for (const [side, dir] of [['left', localDir], ['right', remoteDir]] as const) {
      const pane = `${testId('file-pane')}[data-side="${side}"]`;
      await tabTo(`${pane} input[aria-label$=" path"]`);
      await page.type(page.driver.switchTo().activeElement(), dir, true);
      await page.driver.wait(async () => (await page.count(`${pane}[data-path=${JSON.stringify(dir)}][data-busy="false"]`)) === 1, WAIT_MS, `${dir} listed on the ${side}`);
    }
    const left = `${testId('file-pane')}[data-side="left"]`;
    await tabTo(`${left} input[aria-label="Select notes.txt"]`);
    await press(Key.SPACE);
    await page.driver.wait(async () => (await page.text(`${left} ${testId('selection-count')}`)) === '1 selected', WAIT_MS, 'notes.txt checked');
    await tabTo('button[aria-label="Copy to the right"]');
    await press(Key.ENTER);
    await page.waitForText(`${testId('file-browser')} > [role="status"]`, 'Copied 1 file.');
    expect(readdirSync(remoteDir)).toEqual(['notes.txt']);
    await page.driver.wait(async () => keyboardIn(left), WAIT_MS, 'the keyboard back in the list copied from, not on the disabled Copy');
    await page.screenshot('03-copied-by-keys');
  });

  it('deletes the only file of the server folder and keeps the keyboard in that pane', async () => {
    const right = `${testId('file-pane')}[data-side="right"]`;
    await tabTo(`${right} input[aria-label="Select notes.txt"]`);
    await press(Key.SPACE);
    await tabToButton(right, 'Delete');
    await press(Key.ENTER);
    const question = `${right} [role="alertdialog"]`;
    await page.waitFor(By.css(question));
    await page.driver.wait(async () => keyboardIn(question), WAIT_MS, 'the question has the keyboard');
    await page.screenshot('04-delete-asked');
    await tabToButton(question, 'Delete', true);
    await press(Key.ENTER);
    await page.driver.wait(async () => (await page.text(right)).includes('This folder is empty.'), WAIT_MS, 'the folder empty');
    await notOnThePage('the last file deleted');
    expect(await keyboardIn(right)).toBe(true);
    // The copy was before the delete: its line no longer stands.
    expect(await page.count(`${testId('file-browser')} > [role="status"]`)).toBe(0);
    await page.screenshot('05-deleted-by-keys');
  });

  it('removes a forward rule from its row and keeps the keyboard in the view', async () => {
    // The strip is one stop of Tab; the arrows walk its tabs.
    await tabTo(`${testId('session-tab')}[aria-selected="true"]`, true);
    const onHostTab = () =>
      page.driver.executeScript<boolean>(`const tab = document.activeElement?.closest('[data-testid="session-tab"]'); return !!tab && !tab.textContent.includes('(SFTP)');`);
    for (let step = 0; step < 4 && !(await onHostTab()); step++) await press(Key.ARROW_LEFT);
    expect(await onHostTab()).toBe(true);
    await press(Key.ENTER);
    await page.driver.wait(async () => keyboardOn('.xterm-helper-textarea'), WAIT_MS, 'back in the terminal');
    await runFromPalette('Port forwards');
    await page.waitFor(byTestId('forwards-view'));
    await tabTo('[data-testid="forwards-view"] input[placeholder="Postgres"]');
    await press('web');
    await tabTo('[data-testid="forwards-view"] input[placeholder="8080"]');
    await press('18080');
    await tabTo('[data-testid="forwards-view"] input[placeholder="80"]');
    await press('80');
    await tabToButton(testId('forwards-view'), 'Add forward');
    await press(Key.ENTER);
    await page.waitFor(By.css('button[aria-label="Delete web"]'));
    await tabTo('button[aria-label="Delete web"]');
    await press(Key.ENTER);
    await page.driver.wait(async () => (await page.text(testId('forwards-view'))).includes('No saved rules for this host yet.'), WAIT_MS, 'the rule removed');
    await notOnThePage('the rule removed');
    expect(await keyboardIn(testId('forwards-view'))).toBe(true);
    await page.screenshot('06-rule-removed-by-keys');
  });
});
