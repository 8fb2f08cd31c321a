// The host list through the page, which is what the user waits for: the real program under
// Xvfb, driven through WebKitWebDriver, with 10,000 and then 100,000 saved hosts. For each
// count it prints how long after the program starts the window shows the hosts and a local
// terminal echoes what is typed, and hosts_list as the page waits for it (its parts read as the
// shell sends them, then the reply), paired round by round with the raw SQLite query of
// store_hosts_list_bench on the same rows: each round's first call and the median of its
// calls; beside them, the same list taken whole in one reply (the bridge's reply, then the
// page's JSON reading). Every figure carries the load and the processor. Asserts nothing
// about speed.
// Run: ./bench/hosts_list_page.sh (after a build). KORVELT_BENCH_HOST_COUNTS, KORVELT_BENCH_ROUNDS
// and KORVELT_BENCH_CALLS (calls a round) change the counts; KORVELT_BENCH_SCREENSHOTS names a
// folder for a picture of each window.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { By, startShell, until, type ShellSession } from '../tests/e2e/shell_driver';
import { machineNow } from './machine';

const COUNTS = (process.env.KORVELT_BENCH_HOST_COUNTS ?? '10000,100000').split(',').map(Number);
const ROUNDS = Number(process.env.KORVELT_BENCH_ROUNDS ?? 5);
const CALLS_PER_ROUND = Number(process.env.KORVELT_BENCH_CALLS ?? 5);
const CLOCK_TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
const BUILD = dirname(process.env.KORVELT_BINARY ?? '');

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};
const ms = (value: number) => `${value.toFixed(1)} ms`;

// The rows of store_hosts_list_bench: a tenth of the hosts carry tags and notes.
function fillHosts(dataDir: string, count: number): void {
  const sql = `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${count - 1}) ` +
    `INSERT INTO hosts (id, label, address, port, username, tags, notes, auth_method, sort_order, created_at, updated_at) ` +
    `SELECT 'host_' || (1700000000000000000 + i), 'server-' || i, '10.0.' || (i / 250) || '.' || (i % 250), 22, 'deploy', ` +
    `CASE WHEN i % 10 = 0 THEN '["db","prod"]' ELSE '[]' END, CASE WHEN i % 10 = 0 THEN 'rack ' || i ELSE NULL END, ` +
    `'password', i, 1700000000, 1700000000 FROM n;`;
  const run = spawnSync('sqlite3', [join(dataDir, 'korvelt.db'), 'DELETE FROM hosts;', sql], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
}

function rawQueryMs(count: number): number {
  const run = spawnSync(join(BUILD, 'bench', 'store_hosts_list_bench'), ['--benchmark_filter=raw_sqlite_query'], {
    encoding: 'utf8',
    env: { ...process.env, KORVELT_BENCH_HOSTS: String(count) },
  });
  const figure = /median raw query: ([\d.]+) ms/.exec(run.stdout ?? '');
  if (!figure) throw new Error(`store_hosts_list_bench: ${run.stderr}`);
  return Number(figure[1]);
}

// The program's processes on `dataDir` (those whose environment names the folder), with the
// seconds since boot at which each started.
function programsOn(dataDir: string): Array<{ pid: number; started: number }> {
  const found: Array<{ pid: number; started: number }> = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`KORVELT_DATA_DIR=${dataDir}`)) continue;
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('korvelt-termina')) continue;
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      found.push({ pid: Number(pid), started: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / CLOCK_TICKS });
    } catch {
      // gone or not ours
    }
  }
  return found;
}

// Seconds since the program started. The one started last: a program that was stopped may
// still be ending.
function secondsSinceStart(dataDir: string): number {
  const started = Math.max(...programsOn(dataDir).map((program) => program.started));
  if (!Number.isFinite(started)) throw new Error('the program is not running');
  return Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) - started;
}

// Stops the program and waits until it has ended, so the next start has the data folder alone.
async function stopProgram(session: ShellSession, dataDir: string): Promise<void> {
  await session.stop();
  const stopped = Date.now();
  while (programsOn(dataDir).length > 0) {
    if (Date.now() - stopped > 60_000) throw new Error('the stopped program did not end within a minute');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  console.log(`the program ended ${((Date.now() - stopped) / 1000).toFixed(2)} s after its session was stopped ${machineNow()}`);
}

const HOSTS_LIST_SCRIPT = `
const done = arguments[arguments.length - 1];
const calls = arguments[0];
const handler = window.webkit.messageHandlers.korvelt;
const message = JSON.stringify({ kind: 'invoke', command: 'hosts_list', args: {} });
(async () => {
  const out = { invoke: [], reply: [], parse: [], bytes: 0 };
  for (let i = 0; i < calls; i += 1) {
    const at = performance.now();
    await window.korvelt.invoke('hosts_list', {});
    out.invoke.push(performance.now() - at);
  }
  for (let i = 0; i < calls; i += 1) {
    const at = performance.now();
    // The shell's answer comes as the reply's message text (see the bridge script); a call
    // without an id takes the whole table in it.
    const text = await handler.postMessage(message).catch((failure) => failure.message);
    const replied = performance.now();
    JSON.parse(text);
    out.reply.push(replied - at);
    out.parse.push(performance.now() - replied);
    out.bytes = text.length;
  }
  return out;
})().then(done, (error) => done({ error: String(error) }));
`;

interface PageCalls {
  invoke: number[];
  reply: number[];
  parse: number[];
  bytes: number;
  error?: string;
}

async function hostsShown(driver: WebDriver, count: number): Promise<void> {
  await driver.wait(async () => {
    const shown = await driver.executeScript<string>(
      `return (document.querySelector('[data-testid="host-count"]')?.textContent ?? '') + '|' + document.querySelectorAll('[data-testid="host-row"]').length;`,
    );
    const [label, rows] = shown.split('|');
    return label === `${count} hosts` && Number(rows) > 0;
  }, 600_000, `${count} hosts shown`);
}

// Opens a local terminal and waits for the echo of a typed command.
async function typingWorks(driver: WebDriver): Promise<void> {
  await driver.findElement(By.css('[aria-label="New local terminal"]')).click();
  const terminal = await driver.wait(until.elementLocated(By.css('[data-session-id] .xterm')), 60_000);
  await terminal.click();
  await driver.actions().sendKeys('echo TYPED-$((40+2))\n').perform();
  await driver.wait(async () => {
    const text = await driver.executeScript<string>(`return document.querySelector('[data-session-id] .xterm-rows')?.textContent ?? '';`);
    return text.includes('TYPED-42');
  }, 60_000, 'the typed command echoed');
}

describe('the host list through the page', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-bench-hosts-'));
  let shell: ShellSession | undefined;
  afterAll(async () => {
    await shell?.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('prints the start, the typing and hosts_list against the raw query', async () => {
    // A first start makes the database; the welcome dialog is marked seen for later starts.
    shell = await startShell({ KORVELT_DATA_DIR: dataDir });
    await shell.driver.wait(until.elementLocated(By.css('[data-testid="host-count"]')), 120_000);
    await shell.driver.executeScript(`localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}')`);
    await stopProgram(shell, dataDir);
    shell = undefined;

    for (const count of COUNTS) {
      fillHosts(dataDir, count);
      shell = await startShell({ KORVELT_DATA_DIR: dataDir });
      const { driver } = shell;
      await hostsShown(driver, count);
      const shownAt = secondsSinceStart(dataDir);
      if (process.env.KORVELT_BENCH_SCREENSHOTS) {
        writeFileSync(join(process.env.KORVELT_BENCH_SCREENSHOTS, `hosts-${count}.png`), await driver.takeScreenshot(), 'base64');
      }
      await typingWorks(driver);
      const typedAt = secondsSinceStart(dataDir);
      console.log(`${count} hosts: shown ${shownAt.toFixed(2)} s after start, typing echoed at ${typedAt.toFixed(2)} s (target: within 3 s) ${machineNow()}`);

      await driver.manage().setTimeouts({ script: 600_000 });
      const firsts: number[] = [];
      const pageMedians: number[] = [];
      const rawMedians: number[] = [];
      const firstRatios: number[] = [];
      const medianRatios: number[] = [];
      let last: PageCalls | undefined;
      for (let round = 0; round < ROUNDS; round += 1) {
        const raw = rawQueryMs(count);
        const calls = (await driver.executeAsyncScript(HOSTS_LIST_SCRIPT, CALLS_PER_ROUND)) as PageCalls;
        if (calls.error) throw new Error(calls.error);
        const first = calls.invoke[0]!;
        const page = median(calls.invoke);
        rawMedians.push(raw);
        firsts.push(first);
        pageMedians.push(page);
        firstRatios.push(first / raw);
        medianRatios.push(page / raw);
        last = calls;
        console.log(`${count} hosts, round ${round + 1}: first call ${ms(first)}, median of ${calls.invoke.length} ${ms(page)}, ` +
          `raw SQLite ${ms(raw)} ${machineNow()}`);
      }
      console.log(`${count} hosts: hosts_list through the page, first call of a round ${ms(median(firsts))}, ` +
        `median call ${ms(median(pageMedians))} (${(median(pageMedians) * 1000 / count).toFixed(1)} µs a host), ` +
        `raw SQLite ${ms(median(rawMedians))}; median of paired ratios: first call ${median(firstRatios).toFixed(2)}x, ` +
        `median call ${median(medianRatios).toFixed(2)}x (target: within 3x) ${machineNow()}`);
      if (last) {
        console.log(`${count} hosts taken whole in one reply: the bridge's reply ${ms(median(last.reply))}, ` +
          `the page's JSON reading ${ms(median(last.parse))}, ${(last.bytes / 1e6).toFixed(1)} MB of JSON ${machineNow()}`);
      }
      await stopProgram(shell, dataDir);
      shell = undefined;
    }
  });
});
