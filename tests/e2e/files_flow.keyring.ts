// The file tab of a connected host: this computer beside the loopback server over SFTP, a copy
// each way, a new folder, a delete, a folder that is not there, an FTP login (a wrong password
// first), a listing of 5000 entries scrolled to its end, and a reload that finds the tab again.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { startLoopbackFtpd, type LoopbackFtpd } from './loopback_ftpd';
import { byTestId, byText, byTextWithin, testId, WAIT_MS, type Page } from './page_helpers';

const HOST_LABEL = 'files-box';
const MANY = 5000;

let page: Page;
let localDir = '';
let remoteDir = '';
let manyDir = '';
let ftpDir = '';
let ftpd: LoopbackFtpd;
let hostId = '';

const flow = useFlow({ screenshots: 'files-flow', sshd: true }, async () => {
  page = flow.page;
  localDir = flow.scratch('korvelt-e2e-local-');
  writeFileSync(join(localDir, 'notes.txt'), 'from this computer\n');
  // The server side is written by the sshd's login user.
  remoteDir = flow.scratch('korvelt-e2e-remote-', 0o777);
  writeFileSync(join(remoteDir, 'report.log'), 'from the server\n', { mode: 0o644 });
  manyDir = join(remoteDir, 'many');
  mkdirSync(manyDir, { mode: 0o755 });
  for (let i = 0; i < MANY; i++) writeFileSync(join(manyDir, `entry-${String(i).padStart(4, '0')}.txt`), '');
  ftpDir = flow.scratch('korvelt-e2e-ftp-');
  writeFileSync(join(ftpDir, 'welcome.txt'), 'from the FTP server\n');
  ftpd = await startLoopbackFtpd(ftpDir);
  flow.onEnd(() => ftpd.stop());
});

const paneSelector = (side: 'left' | 'right') => `${testId('file-pane')}[data-side="${side}"]`;
const pane = (side: 'left' | 'right') => page.waitFor(By.css(paneSelector(side)));

async function openFolder(side: 'left' | 'right', path: string): Promise<void> {
  await page.type(await (await pane(side)).findElement(By.css(`input[aria-label$=" path"]`)), path, true);
  await settled(side, path);
}

/** Waits until the pane shows `path` with its listing done. */
async function settled(side: 'left' | 'right', path: string): Promise<void> {
  const selector = `${paneSelector(side)}[data-path=${JSON.stringify(path)}][data-busy="false"]`;
  await page.driver.wait(async () => (await page.count(selector)) === 1, WAIT_MS, `${path} listed on the ${side}`);
}

async function rowNames(side: 'left' | 'right'): Promise<string[]> {
  return page.driver.executeScript<string[]>(
    `return [...document.querySelectorAll(arguments[0] + ' [data-testid="file-row"] button span')].map((s) => s.textContent)`,
    paneSelector(side),
  );
}

async function check(side: 'left' | 'right', name: string): Promise<void> {
  await (await (await pane(side)).findElement(By.css(`input[aria-label=${JSON.stringify(`Select ${name}`)}]`))).click();
}

async function waitForRow(side: 'left' | 'right', name: string): Promise<void> {
  await page.driver.wait(async () => (await rowNames(side)).includes(name), WAIT_MS, `${name} listed on the ${side}`);
}

async function copyMessage(): Promise<string> {
  await page.waitFor(By.css(`${testId('file-browser')} [role="status"], ${testId('file-browser')} > [role="alert"]`), WAIT_MS);
  return page.text(`${testId('file-browser')} > [role="status"], ${testId('file-browser')} > [role="alert"]`);
}

describe('the file browser', () => {
  it('opens from a connected SSH tab with this computer beside the server', async () => {
    await page.startEmpty();
    ({ hostId } = await page.connectLoopbackHost(flow.sshd, HOST_LABEL));
    await (await page.waitFor(byText('button', 'Files'))).click();
    await page.waitFor(byTestId('file-browser'));
    await page.driver.wait(async () => (await rowNames('right')).length > 0, WAIT_MS);
    expect(await (await page.tabOf(`${HOST_LABEL} (SFTP)`)).getAttribute('data-status')).toBeTruthy();
    await openFolder('left', localDir);
    await openFolder('right', remoteDir);
    expect(await rowNames('left')).toEqual(['notes.txt']);
    expect(await rowNames('right')).toEqual(expect.arrayContaining(['report.log', 'many']));
    await page.screenshot('01-two-panes');
  });

  it('uploads a checked file into the folder open on the right', async () => {
    await check('left', 'notes.txt');
    await page.driver.wait(async () => (await page.text(`${paneSelector('left')} ${testId('selection-count')}`)) === '1 selected', WAIT_MS, 'one checked');
    await page.clickEnabled(By.css('button[aria-label="Copy to the right"]'));
    expect(await copyMessage()).toBe('Copied 1 file.');
    await waitForRow('right', 'notes.txt');
    expect(readFileSync(join(remoteDir, 'notes.txt'), 'utf8')).toBe('from this computer\n');
    await page.screenshot('02-uploaded');
  });

  it('downloads a checked file into the folder open on the left', async () => {
    await check('right', 'report.log');
    await page.clickEnabled(By.css('button[aria-label="Copy to the left"]'));
    await waitForRow('left', 'report.log');
    expect(readFileSync(join(localDir, 'report.log'), 'utf8')).toBe('from the server\n');
  });

  it('creates a folder on the server and deletes it with a file after asking', async () => {
    // The copy lists both sides again; a pane still listing takes no new folder.
    await settled('right', remoteDir);
    const right = await pane('right');
    await page.type(await right.findElement(By.css('input[aria-label="New folder"]')), 'made-here', true);
    await waitForRow('right', 'made-here');
    expect(existsSync(join(remoteDir, 'made-here'))).toBe(true);

    await check('right', 'made-here');
    await check('right', 'notes.txt');
    await page.clickEnabled(By.xpath(`(//*[@data-testid="file-pane" and @data-side="right"]//button[normalize-space(.)="Delete"])[1]`));
    const question = await page.waitFor(By.css(`${paneSelector('right')} [role="alertdialog"]`));
    expect(await question.getText()).toContain('Delete 2 items?');
    await page.screenshot('03-delete-question');
    await question.findElement(byTextWithin('button', 'Delete')).click();
    await page.driver.wait(async () => !(await rowNames('right')).includes('made-here'), WAIT_MS);
    expect(existsSync(join(remoteDir, 'made-here'))).toBe(false);
    expect(existsSync(join(remoteDir, 'notes.txt'))).toBe(false);
  });

  it('says so when a typed folder is not there, and copies nothing from it', async () => {
    await check('left', 'notes.txt');
    await openFolder('left', join(localDir, 'no-such-folder'));
    const alert = await page.waitFor(By.css(`${paneSelector('left')} [role="alert"]`));
    expect((await alert.getText()).trim()).not.toBe('');
    expect(await rowNames('left')).toEqual([]);
    await page.screenshot('04-missing-folder');
    await (await page.waitFor(By.css('button[aria-label="Copy to the right"]'))).click();
    expect(await copyMessage()).toBe('Check the files or folders you want to copy.');
    await (await (await pane('left')).findElement(By.css('button[aria-label="Up one folder"]'))).click();
    await waitForRow('left', 'notes.txt');
  });

  it('logs in to an FTP server after a wrong password and copies a file onto it', async () => {
    const right = await pane('right');
    await (await right.findElement(By.css('select'))).findElement(By.css('option[value="ftp"]')).click();
    await page.waitForText(paneSelector('right'), 'Enter the FTP login, then connect.');
    await page.type(await right.findElement(By.css('input[aria-label="FTP server address"]')), '127.0.0.1');
    await page.type(await right.findElement(By.css('input[aria-label="FTP port"]')), String(ftpd.port));
    await page.type(await right.findElement(By.css('input[aria-label="Username"]')), ftpd.user);
    await page.type(await right.findElement(By.css('input[aria-label="Password"]')), 'wrong');
    await right.findElement(byTextWithin('button', 'Connect')).click();
    const alert = await page.waitFor(By.css(`${paneSelector('right')} [role="alert"]`), WAIT_MS);
    expect((await alert.getText()).trim()).not.toBe('');
    await page.screenshot('05-ftp-refused');

    await page.type(await right.findElement(By.css('input[aria-label="Password"]')), ftpd.password);
    await right.findElement(byTextWithin('button', 'Connect')).click();
    await waitForRow('right', 'welcome.txt');
    await check('left', 'notes.txt');
    await page.clickEnabled(By.css('button[aria-label="Copy to the right"]'));
    await waitForRow('right', 'notes.txt');
    expect(readFileSync(join(ftpDir, 'notes.txt'), 'utf8')).toBe('from this computer\n');
    await page.screenshot('06-ftp');
    await (await right.findElement(By.css('select'))).findElement(By.css('option[value="host:' + hostId + '"]')).click();
    await settled('right', '/');
  });

  it('scrolls a listing of 5000 entries to its end with a screenful of rows drawn', async () => {
    await openFolder('right', manyDir);
    const list = await page.waitFor(By.css(`${paneSelector('right')} ${testId('file-list')}`));
    expect(await list.findElement(By.css('ul')).getAttribute('aria-rowcount')).toBe(String(MANY));
    expect(await page.count(`${paneSelector('right')} ${testId('file-row')}`)).toBeLessThan(100);
    await page.driver.executeScript('arguments[0].scrollTop = arguments[0].scrollHeight', list);
    await waitForRow('right', `entry-${MANY - 1}.txt`);
    expect(await page.count(`${paneSelector('right')} ${testId('file-row')}`)).toBeLessThan(100);
    await page.screenshot('07-five-thousand');
    // The row drawn last lies inside the list's box, where the user sees it.
    const inside = () =>
      page.driver.executeScript<boolean>(
        `const list = arguments[0]; const rows = [...list.querySelectorAll('[data-testid="file-row"]')];
         const last = rows.find((row) => row.textContent.includes('entry-4999.txt'));
         const a = list.getBoundingClientRect(), b = last.getBoundingClientRect();
         return b.top >= a.top - 0.5 && b.bottom <= a.bottom + 0.5;`,
        list,
      );
    await page.driver.wait(inside, WAIT_MS, 'the last row inside the list');
  });

  it('finds the file tab again after a reload and lists the server again', async () => {
    await page.reload();
    await (await page.tabOf(`${HOST_LABEL} (SFTP)`)).click();
    await page.waitFor(byTestId('file-browser'));
    await page.driver.wait(async () => (await rowNames('right')).length > 0, WAIT_MS);
    await openFolder('right', remoteDir);
    await waitForRow('right', 'report.log');
    await page.screenshot('08-after-reload');
  });
});
