// The window closed as a person closes it while file commands are still at work on an SFTP
// server that garbles its replies: a dozen file commands kept in flight from the page
// (listings, folder and file copies both ways, new folders, deletes, reads), a terminal on the
// same server printing without pause, then the window's close button and "Close window" in its
// question. Each round is a program of its own whose end comes after a different stretch of
// work; its process must end with status 0, its end coming within two seconds of its window
// closing (as the program logs both), every time.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startLoopbackSshd, type LoopbackSshd } from './loopback_sshd';
import { byTextWithin, keepFailureScreenshots, Page, screenshotDir, WAIT_MS } from './page_helpers';
import { removeFolder, startOwnedShell, type OwnedShellSession, type ProgramEnd } from './shell_driver';

const CLOSER = fileURLToPath(new URL('./x11_close_window.py', import.meta.url));
const ROUNDS = 4;
const IN_FLIGHT = 12;
// The exit's own limit; its backstop ends the process before it.
const END_LIMIT_MS = 2_000;
const TERMINAL = '[role="tabpanel"][aria-hidden="false"] .xterm-rows';
const CLOSED_LINE = 'the window closed; ending the program';
// The normal end's last line and the backstop's say so alike.
const ENDING_LINE = 'ending the process';

let sshd: LoopbackSshd;
let page: Page | undefined;
const folders: string[] = [];

beforeAll(async () => {
  sshd = await startLoopbackSshd({ scriptedSftp: 'garble 3' });
});

keepFailureScreenshots(() => page);

afterAll(async () => {
  await page?.shell.stop();
  sshd?.stop();
  for (const folder of folders) removeFolder(folder);
});

/** Sends the program's window a close request as its title bar's close button does. */
function requestWindowClose(pid: number): void {
  const run = spawnSync('python3', [CLOSER, '--pid', String(pid)], { encoding: 'utf8', timeout: 30_000 });
  if (run.status !== 0 || run.error) throw new Error(`x11_close_window: ${run.status} ${run.stderr || run.error}`);
}

/** A local folder with a file and a small tree to upload. */
function localWork(): string {
  const folder = mkdtempSync(join(tmpdir(), 'korvelt-e2e-exit-'));
  folders.push(folder);
  writeFileSync(join(folder, 'up.txt'), 'up');
  for (let d = 0; d < 3; d++) {
    mkdirSync(join(folder, 'tree', `d${d}`), { recursive: true });
    for (let f = 0; f < 4; f++) writeFileSync(join(folder, 'tree', `d${d}`, `f${f}`), 'x'.repeat(3000 + f));
  }
  return folder;
}

/**
 * Keeps `lanes` file commands in flight from the page until it is gone, each lane starting the
 * next once the last has answered; window.fileWork counts the answers, failures included.
 */
const START_FILE_WORK = `
  const [hostId, local, lanes] = arguments;
  const work = (window.fileWork = { answered: 0 });
  const remote = (path) => ({ protocol: 'sftp', path, hostId });
  const item = (path, name, kind) => ({ path, name, kind });
  const copy = (source, items, destination) => ({ request: { source, items, destination } });
  const operations = [
    () => ['files_list', { endpoint: remote('/srv') }],
    (i) => ['files_transfer', copy(remote('/'), [item('/srv', 'srv', 'directory')], { protocol: 'local', path: local + '/down' + i })],
    (i) => ['files_transfer', copy(remote('/'), [item('/srv/f1', 'f1', 'file')], { protocol: 'local', path: local + '/down' + i })],
    () => ['files_transfer', copy({ protocol: 'local', path: local }, [item(local + '/up.txt', 'up.txt', 'file')], remote('/srv/up'))],
    () => ['files_transfer', copy({ protocol: 'local', path: local }, [item(local + '/tree', 'tree', 'directory')], remote('/srv/tree'))],
    (i) => ['files_mkdir', { request: { endpoint: remote('/srv'), name: 'made' + i } }],
    () => ['files_delete', { request: { endpoint: remote('/'), items: [item('/srv/d', 'd', 'directory')] } }],
    () => ['sftp_read_file', { hostId, remotePath: '/srv/f0' }],
  ];
  for (let lane = 0; lane < lanes; lane++) {
    (async () => {
      for (let i = lane; ; i += lanes) {
        const [command, args] = operations[i % operations.length](i);
        await window.korvelt.invoke(command, args).catch(() => undefined);
        work.answered += 1;
      }
    })();
  }`;

/** The program's end, or a failure once WAIT_MS has passed without one. */
async function programEnd(shell: OwnedShellSession): Promise<ProgramEnd> {
  let timer: NodeJS.Timeout | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the program did not end:\n${shell.output()}`)), WAIT_MS);
  });
  try {
    return await Promise.race([shell.ended, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** When the program last logged a line holding `text` (ms since the epoch). */
function loggedAt(output: string, text: string): number | undefined {
  const line = output.split('\n').filter((each) => each.includes(text)).at(-1);
  const stamp = line?.match(/^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})\d*Z/)?.[1];
  return stamp === undefined ? undefined : Date.parse(`${stamp}Z`);
}

describe('the window closed during file work on a server that garbles its replies', () => {
  it('ends the program with status 0 within two seconds, every time', async () => {
    for (let round = 0; round < ROUNDS; round++) {
      const shell = await startOwnedShell();
      page = new Page(shell, screenshotDir('exit-flow'));
      await page.startEmpty();
      const { hostId } = await page.connectLoopbackHost(sshd, 'Garbling');
      const [session] = await page.invoke<Array<{ id: string }>>('sessions_list');
      await page.invoke('ssh_write', { sessionId: session!.id, data: 'while :; do ls -lR /usr; done\n' });
      await page.driver.wait(async () => (await page!.text(TERMINAL)).includes('/usr/'), WAIT_MS, 'the terminal printing');

      await page.driver.executeScript(START_FILE_WORK, hostId, localWork(), IN_FLIGHT);
      // The close comes after a different stretch of work each round.
      const answers = IN_FLIGHT * (round + 1);
      await page.driver.wait(
        async () => (await page!.driver.executeScript<number>('return window.fileWork.answered')) >= answers,
        WAIT_MS,
        `${answers} file commands answered`,
      );
      await page.screenshot(`round-${round}-at-work`);

      requestWindowClose(shell.pid);
      const question = await page.waitFor(By.xpath('//*[@role="dialog"][.//*[normalize-space(.)="Close Korvelt Terminal?"]]'));
      const button = await question.findElement(byTextWithin('button', 'Close window'));
      // The window may be gone before the driver hears back about the click.
      await button.click().catch(() => undefined);
      const end = await programEnd(shell);
      const output = shell.output();
      const closedAt = loggedAt(output, CLOSED_LINE);
      // The backstop's line may not have made it out; then the end is when the process was seen gone.
      const endedAt = loggedAt(output, ENDING_LINE) ?? end.at;
      const said = `round ${round}, gone ${closedAt === undefined ? '?' : end.at - closedAt} ms after the close:\n${output}`;
      expect({ code: end.code, signal: end.signal }, said).toEqual({ code: 0, signal: null });
      expect(closedAt, said).toBeDefined();
      expect(endedAt - closedAt!, said).toBeLessThan(END_LIMIT_MS);
      await shell.stop();
      page = undefined;
    }
  });
});
