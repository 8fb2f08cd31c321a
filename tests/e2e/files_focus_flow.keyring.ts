// The keyboard focus in the file tab's lists: a focused row scrolled far out of a long listing
// keeps the focus, a folder opened from its row hands the focus to the new listing, and the
// delete question hands it back to the list, never to the page. Also the counts of one: "Copied 1 file and 1 folder.".
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

const MANY = 600;

let page: Page;
let localDir = '';
let remoteDir = '';

const flow = useFlow({ screenshots: 'files-focus-flow', sshd: true }, () => {
  page = flow.page;
  localDir = flow.scratch('korvelt-e2e-focus-');
  // "aaa-inner" sorts first among the folders and holds one file, for a copy of one of each.
  mkdirSync(join(localDir, 'aaa-inner'));
  writeFileSync(join(localDir, 'aaa-inner', 'inside.txt'), 'inside\n');
  for (let i = 0; i < MANY; i++) writeFileSync(join(localDir, `row-${String(i).padStart(4, '0')}.txt`), '');
  // Written by the sshd's login user.
  remoteDir = flow.scratch('korvelt-e2e-focus-remote-', 0o777);
});

const left = `${testId('file-pane')}[data-side="left"]`;

async function openFolder(side: 'left' | 'right', path: string): Promise<void> {
  const pane = await page.waitFor(By.css(`${testId('file-pane')}[data-side="${side}"]`));
  await page.type(await pane.findElement(By.css('input[aria-label$=" path"]')), path, true);
  const selector = `${testId('file-pane')}[data-side="${side}"][data-path=${JSON.stringify(path)}][data-busy="false"]`;
  await page.driver.wait(async () => (await page.count(selector)) === 1, WAIT_MS, `${path} listed on the ${side}`);
}

/** Where the focus is: inside the left list, on the page body, or elsewhere. */
const focusPlace = () =>
  page.driver.executeScript<string>(`
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    return active.closest(arguments[0] + ' [data-testid="file-list"]') ? 'left list' : 'elsewhere: ' + active.tagName;`, left);

const scrollLeftList = (to: 'end' | 'top') =>
  page.driver.executeScript(
    `const list = document.querySelector(arguments[0] + ' [data-testid="file-list"]'); list.scrollTop = arguments[1] === 'end' ? list.scrollHeight : 0;`,
    left,
    to,
  );

describe('the focus in a file list', () => {
  it('opens the file tab with a long local folder on the left', async () => {
    await page.startEmpty();
    await page.connectLoopbackHost(flow.sshd, 'focus-box');
    await (await page.waitFor(byText('button', 'Files'))).click();
    await page.waitFor(byTestId('file-browser'));
    await openFolder('left', localDir);
    await openFolder('right', remoteDir);
  });

  it('keeps the focus on a row scrolled out of sight', async () => {
    const row = await page.waitFor(By.css(`${left} input[aria-label="Select row-0002.txt"]`));
    await row.click();
    expect(await focusPlace()).toBe('left list');
    await scrollLeftList('end');
    await page.driver.wait(async () => (await page.count(`${left} button[title="row-0599.txt"], ${left} span[title="row-0599.txt"]`)) > 0, WAIT_MS, 'the last row drawn');
    await page.screenshot('01-scrolled-with-focus');
    expect(await focusPlace()).toBe('left list');
    // A key still reaches the focused row: Space unchecks it.
    await page.driver.switchTo().activeElement().sendKeys(Key.SPACE);
    await page.driver.wait(async () => (await page.text(`${left} ${testId('selection-count')}`)) === 'Check items to copy', WAIT_MS, 'the row unchecked by Space');
    await scrollLeftList('top');
  });

  it('hands the focus to the listing of a folder opened from its row', async () => {
    await (await page.waitFor(By.xpath(`//*[@data-side="left"]//button[.//span[normalize-space(.)="aaa-inner"]]`))).click();
    await page.driver.wait(
      async () => (await page.count(`${left}[data-path=${JSON.stringify(join(localDir, 'aaa-inner'))}][data-busy="false"]`)) === 1,
      WAIT_MS,
      'the inner folder listed',
    );
    await page.driver.wait(async () => (await focusPlace()) === 'left list', WAIT_MS, 'the focus in the new listing');
    await page.screenshot('02-folder-opened-with-focus');
  });

  it('says a copy of one file and one folder in the singular', async () => {
    await openFolder('left', localDir);
    await (await page.waitFor(By.css(`${left} input[aria-label="Select aaa-inner"]`))).click();
    await page.clickEnabled(By.css('button[aria-label="Copy to the right"]'));
    await page.waitForText(`${testId('file-browser')} > [role="status"]`, 'Copied 1 file and 1 folder.');
    await page.screenshot('03-copied-one-of-each');
  });

  it('gives the keyboard back to the list after the delete question', async () => {
    await openFolder('left', localDir);
    await (await page.waitFor(By.css(`${left} input[aria-label="Select row-0000.txt"]`))).click();
    await (await page.waitFor(By.xpath(`//*[@data-side="left"]//button[normalize-space(.)="Delete"]`))).click();
    const question = await page.waitFor(By.css(`${left} [role="alertdialog"]`));
    await page.screenshot('04-delete-asked');
    await (await question.findElement(By.xpath(`.//button[normalize-space(.)="Delete"]`))).click();
    await page.driver.wait(async () => (await page.count(`${left} input[aria-label="Select row-0000.txt"]`)) === 0, WAIT_MS, 'the row deleted');
    await page.driver.wait(async () => (await focusPlace()) === 'left list', WAIT_MS, 'the focus back in the list');
    await page.screenshot('05-deleted-focus-in-list');
  });
});
