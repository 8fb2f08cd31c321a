// The whole window under output floods: the real program under Xvfb, driven like a user through
// WebKitWebDriver, against a loopback sshd. Prints its figures; asserts nothing about speed.
// Run: ./bench/window_flood.sh (after a build).
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { WebDriver, WebElement } from 'selenium-webdriver';
import { startLoopbackSshd, type LoopbackSshd } from '../tests/e2e/loopback_sshd';
import { OutputProbe } from '../tests/e2e/output_probe';
import { machineNow } from './machine';
import { measurePageRates, nodeJsLoopMs } from './page_rate';
import { By, Key, programEnvironment, removeFolder, startShell, until, type ShellSession } from '../tests/e2e/shell_driver';

const FLOOD = 'head -c 20000000 /dev/urandom | base64';
// The flood between two lines of its own, so both sides are timed from its first line to its
// last; the shell works out the numbers, so the typed command line never holds the markers.
const MARKED_FLOOD = `echo FLOOD-START-$((1+1)); ${FLOOD}; echo FLOOD-END-$((1+1))`;
const KEYS = 20;
const YES_SESSIONS = 20;
// The unit of the CPU times in /proc/<pid>/stat.
const CLOCK_TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;

let shell: ShellSession;
let sshd: LoopbackSshd;
let keyDir: string;
let driver: WebDriver;
let probe: OutputProbe;
// PSS (kB) of the program and of the processes it started.
type Pss = { core: number; children: number };
let drivenAtStart: Pss = { core: 0, children: 0 };
let undriven: Pss = { core: 0, children: 0 };
const report: string[] = [];

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const ms = (value: number) => `${value.toFixed(0)} ms`;
const mb = (kb: number) => `${(kb / 1024).toFixed(0)} MB`;
const signedMb = (kb: number) => `${Math.round(kb / 1024) < 0 ? '-' : '+'}${mb(Math.abs(kb))}`;

// Every figure with the load and the processor beside it.
function print(figures: string): void {
  const line = `${figures} ${machineNow()}`;
  report.push(line);
  console.log(line);
}

async function invoke<T>(command: string, args: object): Promise<T> {
  const outcome = (await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.korvelt.invoke(arguments[0], arguments[1]).then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    command,
    args,
  )) as { ok: boolean; value?: T; error?: unknown };
  if (!outcome.ok) throw new Error(`${command}: ${JSON.stringify(outcome.error)}`);
  return outcome.value as T;
}

// The program is the process whose environment names the test's data folder; the web and
// network processes are its children.
function processes(dataDir = shell.dataDir): { core: number; web: number[]; children: number[] } {
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  let core = 0;
  for (const pid of pids) {
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`KORVELT_DATA_DIR=${dataDir}`) &&
          readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('korvelt')) core = Number(pid);
    } catch {
      // gone or not ours
    }
  }
  const children: number[] = [];
  const web: number[] = [];
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== core) continue;
      children.push(Number(pid));
      if (stat.includes('WebKitWebProces')) web.push(Number(pid));
    } catch {
      // gone
    }
  }
  return { core, web, children };
}

function rssKb(pid: number): number {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
    return Number(line?.split(/\s+/)[1] ?? 0);
  } catch {
    return 0;
  }
}

// The kind of a mapping of /proc/<pid>/smaps: anonymous ones by size, files by name.
function mappingKind(path: string, sizeKb: number): string {
  if (path === '') return sizeKb >= 1024 * 1024 ? 'anon >=1G' : sizeKb >= 60 * 1024 ? 'anon 60M-1G' : 'anon <60M';
  if (path.startsWith('[')) return path;
  return path.includes('.so') ? 'libraries' : path.replace(/.*\//, '');
}

// Where the web process's resident memory lies, by kind of mapping (KORVELT_BENCH_MEMORY=1).
function webMemoryDetail(): string {
  const parts: string[] = [];
  for (const pid of processes().web) {
    const kinds = new Map<string, number>();
    let name = '';
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        name = mappingKind(head[3] ?? '', (parseInt(head[2]!, 16) - parseInt(head[1]!, 16)) / 1024);
        continue;
      }
      const rss = /^Rss:\s+(\d+)/.exec(line);
      if (rss) kinds.set(name, (kinds.get(name) ?? 0) + Number(rss[1]));
    }
    const top = [...kinds.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([k, v]) => `${k} ${mb(v)}`);
    parts.push(`pid ${pid} rss ${mb(rssKb(pid))}: ${top.join(', ')}`);
  }
  return parts.join('; ');
}

// Proportional set sizes (kB) of the program and every process it started (web, network).
function pssKb(dataDir?: string): Pss {
  const { core, children } = processes(dataDir);
  const pss = (pid: number) => {
    try {
      return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      return 0;
    }
  };
  return { core: pss(core), children: children.reduce((sum, pid) => sum + pss(pid), 0) };
}

const totalPss = (m: Pss) => m.core + m.children;
const pssText = (m: Pss) =>
  `${mb(totalPss(m))} (core ${mb(m.core)}, web and network ${mb(m.children)})`;

// The program started as users start it, not driven (WebDriver's automation adds its own
// memory to both processes): its PSS once the web process has been there for 20 s (the web
// view lets go of its start-up memory some 10-15 s in) and the total has not moved by more
// than 1 MB for 3 s.
async function undrivenAtRest(): Promise<Pss> {
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-bench-undriven-'));
  // Without the driven window's compositing switch: undriven, the program turns compositing off itself.
  const { WEBKIT_DISABLE_COMPOSITING_MODE: _driven, ...environment } = process.env;
  const child = spawn(process.env.KORVELT_BINARY!, [], { env: await programEnvironment(dataDir, environment), stdio: 'ignore' });
  try {
    const deadline = Date.now() + 60_000;
    let webSince = 0;
    const recent: number[] = [];
    while (Date.now() < deadline) {
      await sleep(500);
      if (processes(dataDir).web.length === 0) continue;
      webSince ||= Date.now();
      recent.push(totalPss(pssKb(dataDir)));
      if (recent.length > 6) recent.shift();
      if (Date.now() - webSince >= 20_000 && recent.length === 6 && Math.max(...recent) - Math.min(...recent) < 1024) break;
    }
    return pssKb(dataDir);
  } finally {
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode === null ? child.once('exit', done) : done(null)));
    removeFolder(dataDir);
  }
}

function memory(): { core: number; web: number } {
  const { core, web } = processes();
  return { core: rssKb(core), web: web.reduce((sum, pid) => sum + rssKb(pid), 0) };
}

async function typeInto(sessionId: string, text: string): Promise<void> {
  const terminal = await driver.findElement(By.css(`[data-session-id="${sessionId}"]`));
  await terminal.click();
  await driver.actions().sendKeys(text).perform();
}

const clickHostRow = async () => driver.findElement(By.css('[data-testid="host-row"]')).click();
// The host's button in the empty pane a split leaves.
const clickInEmptyPane = async () =>
  driver.findElement(By.xpath('//button[normalize-space(.)="bench" and ancestor::*[@data-testid="pane"]]')).click();

const DIALOG_IN_MOTION = ['StaleElementReferenceError', 'NoSuchElementError', 'ElementNotInteractableError'];

// Clicks to connect, answers the host-key question whenever it comes (a loaded machine may
// ask late), and waits for the new session to be connected.
async function connect(click: () => Promise<void> = clickHostRow): Promise<string> {
  const before = await invoke<Array<{ id: string }>>('sessions_list', {});
  await click();
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    for (const dialog of await driver.findElements(By.css('[data-testid="host-key-dialog"]'))) {
      try {
        await dialog.findElement(By.xpath('.//button[normalize-space(.)="Trust & connect"]')).click();
      } catch (error) {
        // The dialog closed between finding it and clicking its button, or is still coming in.
        if (!DIALOG_IN_MOTION.includes((error as Error).name)) throw error;
      }
    }
    const now = await invoke<Array<{ id: string; status: string }>>('sessions_list', {});
    const added = now.find((s) => !before.some((b) => b.id === s.id) && s.status === 'connected');
    if (added) {
      await driver.wait(until.elementLocated(By.css(`[data-session-id="${added.id}"]`)), 30_000);
      return added.id;
    }
    await sleep(100);
  }
  if (process.env.KORVELT_BENCH_SCREENSHOTS) {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(join(process.env.KORVELT_BENCH_SCREENSHOTS, 'no-connect.png'), await driver.takeScreenshot(), 'base64');
  }
  throw new Error('the session did not connect');
}

async function pressCtrlC(sessionId: string): Promise<void> {
  await driver.findElement(By.css(`[data-session-id="${sessionId}"]`)).click();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
}

interface SshRun {
  // From ssh's first output byte to its last, as the program is timed from its first line to its last.
  firstToLast: number;
  wall: number;
  // ssh's own user and system time, in seconds.
  cpu: number;
}

// An open `ssh -tt` session's reference, read by bench/ssh_reference.py as the program reads
// its session (a reader of its own, 1 MiB reads, a pipe as large as allowed) rather than
// through this process's event loop and a 64 KiB pipe, which a busy machine slows.
const SSH_REFERENCE = fileURLToPath(new URL('./ssh_reference.py', import.meta.url));

function openSshBaseline(command: string): Promise<SshRun> {
  const ssh = ['ssh', '-tt', '-q', '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
    '-o', 'BatchMode=yes', '-i', join(keyDir, 'id_ed25519'), '-p', String(sshd.port), `${sshd.user}@127.0.0.1`, command];
  const child = spawn('python3', [SSH_REFERENCE, ...ssh], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk: Buffer) => { stdout += chunk.toString(); });
  child.stderr.on('data', (chunk: Buffer) => {
    if (stderr.length < 64 * 1024) stderr += chunk.toString();
  });
  return new Promise((resolve, reject) => {
    const limit = setTimeout(() => child.kill('SIGKILL'), 300_000);
    child.on('close', () => {
      clearTimeout(limit);
      try {
        const run = JSON.parse(stdout) as { firstToLastMs: number; wallMs: number; cpu: number; status: number };
        if (run.status !== 0) reject(new Error(`ssh exited with ${run.status}`));
        else resolve({ firstToLast: run.firstToLastMs, wall: run.wallMs, cpu: run.cpu });
      } catch {
        reject(new Error(`the ssh reference gave no figures: ${stderr.slice(0, 500)}`));
      }
    });
  });
}

// User and system time of a process and all its threads so far, in seconds.
function cpuSeconds(pid: number, thread?: number): number {
  try {
    const stat = readFileSync(thread === undefined ? `/proc/${pid}/stat` : `/proc/${pid}/task/${thread}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
  } catch {
    return 0;
  }
}

// The page runs on the web process's main thread, whose id is the process's own.
function programCpu(): { core: number; web: number; page: number } {
  const { core, web } = processes();
  return { core: cpuSeconds(core), web: web.reduce((sum, pid) => sum + cpuSeconds(pid), 0),
    page: web.reduce((sum, pid) => sum + cpuSeconds(pid, pid), 0) };
}

async function floodUntilShown(sessionId: string): Promise<{ shown: number; fromKey: number; gap: number }> {
  const start = await probe.watch(sessionId, 'FLOOD-START-2');
  const marker = await probe.watch(sessionId, 'FLOOD-END-2');
  await typeInto(sessionId, MARKED_FLOOD);
  await probe.startGaps();
  if (process.env.KORVELT_BENCH_DETAIL) await probe.sampleBacklog(sessionId);
  await driver.actions().sendKeys(Key.ENTER).perform();
  const enterAt = await probe.lastKeyAt();
  const state = await probe.waitShown(marker);
  if (process.env.KORVELT_BENCH_DETAIL) {
    const backlog = await probe.stopBacklog();
    const starved = backlog.filter((b) => b < 65536).length;
    console.log(`page backlog: ${starved} of ${backlog.length} samples under 64 KiB, max ${(Math.max(...backlog) / 1024).toFixed(0)} KiB`);
  }
  const startedAt = (await probe.watchState(start)).arrivedAt!;
  return { shown: state.shownAt! - startedAt, fromKey: state.shownAt! - enterAt, gap: await probe.stopGaps() };
}

async function echoLatencies(sessionId: string): Promise<number[]> {
  const latencies: number[] = [];
  const terminal = await driver.findElement(By.css(`[data-session-id="${sessionId}"]`));
  await terminal.click();
  for (let i = 0; i < KEYS; i += 1) {
    const watch = await probe.watch(sessionId, '#');
    await driver.actions().sendKeys('#').perform();
    const keyAt = await probe.lastKeyAt();
    const state = await probe.waitShown(watch, 10_000);
    latencies.push(state.shownAt! - keyAt);
    if (process.env.KORVELT_BENCH_DETAIL) console.log(`key ${i}: arrived ${ms(state.arrivedAt! - keyAt)}, shown ${ms(state.shownAt! - keyAt)}, ${((state.end! - state.receivedBefore) / 1e6).toFixed(2)} MB later`);
    await sleep(50);
  }
  return latencies;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

function summary(values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${ms(sorted[Math.floor(sorted.length / 2)]!)}, worst ${ms(sorted[sorted.length - 1]!)}`;
}

// Starts the program with the bench's key and host; `atStart` runs once its bridge is ready,
// before either is added.
async function startProgram(atStart: () => Promise<void> = async () => undefined): Promise<void> {
  shell = await startShell();
  driver = shell.driver;
  probe = new OutputProbe(driver);
  await driver.wait(async () => (await driver.executeScript<string | null>(
    `return document.querySelector('[data-testid="health-text"]')?.textContent ?? null`)) === 'Desktop bridge is ready.', 30_000);
  await atStart();
  await driver.executeScript(`localStorage.clear(); localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}')`);
  const key = await invoke<{ id: string }>('keys_import', { input: { name: 'bench', privateKey: readFileSync(join(keyDir, 'id_ed25519'), 'utf8') } });
  await invoke('hosts_create', { input: { label: 'bench', address: '127.0.0.1', port: sshd.port, username: sshd.user, groupId: null,
    tags: [], notes: null, authMethod: 'key', keyId: key.id, color: null, proxyJumpHostId: null } });
  await driver.navigate().refresh();
  await driver.wait(until.elementLocated(By.css('[data-testid="host-row"]')), 30_000);
  await probe.install();
}

beforeAll(async () => {
  sshd = await startLoopbackSshd();
  keyDir = mkdtempSync(join(tmpdir(), 'korvelt-bench-key-'));
  spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', join(keyDir, 'id_ed25519')]);
  sshd.authorizeKey(readFileSync(join(keyDir, 'id_ed25519.pub'), 'utf8'));
  // Alone, so no other instance shares its libraries' pages (and lowers its PSS).
  if (wanted('0')) undriven = await undrivenAtRest();
  // At rest as started, as long after start as the undriven figure: before this bench's own
  // key, host and reload.
  await startProgram(async () => {
    if (!wanted('0')) return;
    await sleep(20_000);
    drivenAtStart = pssKb();
  });
});

afterAll(async () => {
  await shell?.stop();
  sshd?.stop();
  if (keyDir) rmSync(keyDir, { recursive: true, force: true });
  console.log(`\n== window flood ==\n${report.join('\n')}`);
});

const parts = (process.env.KORVELT_BENCH_PARTS ?? '0,1,2,3,4,5,7').split(',');
const wanted = (part: string) => parts.includes(part);

async function measureFloods(flooding: string): Promise<void> {
  const references: SshRun[] = [];
  const floods: Array<{ shown: number; fromKey: number; gap: number; core: number; web: number; page: number }> = [];
  // The two sides take turns, so a change in the machine's load falls on both.
  for (let i = 0; i < 3; i += 1) {
    references.push(await openSshBaseline(MARKED_FLOOD));
    const before = programCpu();
    const flood = await floodUntilShown(flooding);
    const after = programCpu();
    floods.push({ ...flood, core: after.core - before.core, web: after.web - before.web, page: after.page - before.page });
  }
  const best = Math.min(...floods.map((f) => f.shown));
  const reference = Math.min(...references.map((r) => r.firstToLast));
  // Each flood against the reference run just before it, so both saw the same load.
  const paired = floods.map((f, i) => f.shown / references[i]!.firstToLast).sort((a, b) => a - b);
  const pairedMedian = paired[Math.floor(paired.length / 2)]!;
  const cpu = (seconds: number) => `${seconds.toFixed(2)} s`;
  // CPU, too, each flood against the reference run just before it.
  const pairedCpu = (of: (f: (typeof floods)[number]) => number) =>
    median(floods.map((f, i) => of(f) / references[i]!.cpu)).toFixed(1);
  print(`1. last line shown, from the first: ${floods.map((f) => ms(f.shown)).join(', ')} ` +
    `(from the key: ${floods.map((f) => ms(f.fromKey)).join(', ')}); ssh -tt, first byte to last: ` +
    `${references.map((r) => ms(r.firstToLast)).join(', ')} (${references.map((r) => ms(r.wall)).join(', ')} with its connect); ` +
    `median of paired ratios ${pairedMedian.toFixed(2)} (target: at most 1.1; ${paired.map((r) => r.toFixed(2)).join(', ')}), ` +
    `ratio of the bests ${(best / reference).toFixed(2)}`);
  print(`   CPU per flood: core ${floods.map((f) => cpu(f.core)).join(', ')}; web ${floods.map((f) => cpu(f.web)).join(', ')} ` +
    `(its main thread ${floods.map((f) => cpu(f.page)).join(', ')}); ` +
    `ssh ${references.map((r) => cpu(r.cpu)).join(', ')}; median of paired ratios: core ${pairedCpu((f) => f.core)}x ssh's ` +
    `(target: at most 1.1x), core and web ${pairedCpu((f) => f.core + f.web)}x`);
  print(`2. longest main-thread gap during a flood: ${floods.map((f) => ms(f.gap)).join(', ')}`);
}

// Output faster than any page draws, and output in bursts of 60 KB every 10 ms or so (a few
// MB/s, well within the page's rate), which the page keeps up with.
// The paced flood's loop runs in a shell of its own: an interactive shell takes a Ctrl+C that
// lands between two of its loop's commands for one its command handled, and loops on (1 of 20
// times on a local terminal here), where a plain `sh` ends at once.
const ECHO_FLOODS = [
  { what: 'flooding', command: 'base64 /dev/urandom' },
  { what: 'a flood the page keeps up with', command: "sh -c 'while :; do head -c 45600 /dev/urandom | base64; sleep 0.01; done'" },
];

async function measureEcho(flooding: string, idle: string): Promise<void> {
  for (const { what, command } of ECHO_FLOODS) {
    await typeInto(flooding, command);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await sleep(1000);
    const inFlood = await echoLatencies(flooding);
    const inIdle = await echoLatencies(idle);
    print(`3. echo while ${what}: flooding pane ${summary(inFlood)}; idle pane ${summary(inIdle)}`);
    await pressCtrlC(flooding);
    await probe.waitQuiet(flooding);
    await typeInto(idle, '\b'.repeat(KEYS));
  }
}

async function measureCtrlC(flooding: string): Promise<void> {
  await typeInto(flooding, 'base64 /dev/urandom');
  await driver.actions().sendKeys(Key.ENTER).perform();
  await sleep(2000);
  await pressCtrlC(flooding);
  const ctrlCAt = await probe.lastKeyAt();
  const lastOutput = await probe.waitQuiet(flooding);
  print(`4. Ctrl+C 2 s into a flood until output stops: ${ms(lastOutput - ctrlCAt)}`);
}

// What drawing a scrolling pane costs: CPU per second of each process while a flood the page
// keeps up with scrolls the pane, shown and then with the pane taken out of the layout (the
// emulator then draws nothing); the difference is the drawing.
async function measureDrawing(flooding: string): Promise<void> {
  await typeInto(flooding, ECHO_FLOODS[1]!.command);
  await driver.actions().sendKeys(Key.ENTER).perform();
  await sleep(1000);
  const perSecond = async () => {
    const before = programCpu();
    const receivedBefore = await probe.received(flooding);
    await sleep(5000);
    const after = programCpu();
    const received = (await probe.received(flooding)) - receivedBefore;
    return `core ${((after.core - before.core) / 5).toFixed(2)}, web ${((after.web - before.web) / 5).toFixed(2)} ` +
      `(main thread ${((after.page - before.page) / 5).toFixed(2)}) at ${(received / 5 / 1e6).toFixed(1)} MB/s`;
  };
  const shown = await perSecond();
  const frame = `document.querySelector('[data-session-id="${flooding}"]').parentElement.style.display = arguments[0];`;
  await driver.executeScript(frame, 'none');
  await sleep(500);
  const hidden = await perSecond();
  await driver.executeScript(frame, '');
  await pressCtrlC(flooding);
  await probe.waitQuiet(flooding);
  print(`8. CPU seconds per second under a flood the page keeps up with: pane shown ${shown}; pane not drawn ${hidden}`);
}

// The sidebar draws only the rows in view: its list is scrolled, as with the wheel, until the
// host's connect button is drawn, and clicked once the list has drawn the scroll.
async function clickConnect(label: string): Promise<void> {
  const button = By.xpath(`//*[@data-testid="host-row"][.//*[normalize-space(text())="${label}"]]//button[starts-with(@title, "Click to connect")]`);
  // A row the list draws again while it is being found or clicked goes stale: look again.
  for (let tries = 0; ; tries += 1) {
    try {
      const drawn = await drawnRow(button);
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', drawn);
      await sleep(200);
      await (await driver.findElement(button)).click();
      return;
    } catch (error) {
      if (tries >= 5 || (error as Error).name !== 'StaleElementReferenceError') throw error;
    }
  }
}

async function drawnRow(row: By): Promise<WebElement> {
  const scroll = `const list = document.querySelector('[data-testid="host-lines"]');
    if (arguments[0]) { list.scrollTop = 0; return true; }
    const before = list.scrollTop; list.scrollTop += list.clientHeight / 2; return list.scrollTop !== before;`;
  await driver.executeScript(scroll, true);
  for (let tries = 0; tries < 400; tries += 1) {
    const found = await driver.findElements(row);
    if (found.length > 0) return found[0]!;
    if (!(await driver.executeScript<boolean>(scroll, false))) await sleep(50);
  }
  throw new Error(`no row drawn for ${row.toString()}`);
}

// A tab per host: the twenty sessions come from twenty saved hosts on the same sshd.
async function openYesSessions(): Promise<string[]> {
  const host = (await invoke<Array<{ keyId: string }>>('hosts_list', {}))[0]!;
  const labels = Array.from({ length: YES_SESSIONS }, (_, i) => `yes-${i + 1}`);
  for (const label of labels) {
    await invoke('hosts_create', { input: { label, address: '127.0.0.1', port: sshd.port, username: sshd.user, groupId: null,
      tags: [], notes: null, authMethod: 'key', keyId: host.keyId, color: null, proxyJumpHostId: null } });
  }
  await driver.navigate().refresh();
  await driver.wait(async () => (await driver.executeScript<string>(
    `return document.querySelector('[data-testid="host-count"]')?.textContent ?? ''`)) === `${labels.length + 1} hosts`, 30_000);
  await probe.install();
  if (process.env.KORVELT_BENCH_SCREENSHOTS) {
    const { writeFileSync } = await import('node:fs');
    writeFileSync(join(process.env.KORVELT_BENCH_SCREENSHOTS, 'hosts.png'), await driver.takeScreenshot(), 'base64');
  }
  const sessions: string[] = [];
  for (const label of labels) {
    sessions.push(await connect(async () => {
      await clickConnect(label);
    }));
  }
  return sessions;
}

async function measureManyFloods(): Promise<void> {
  const sessions = await openYesSessions();
  await sleep(1000);
  const before = memory();
  for (const id of sessions) await invoke('ssh_write', { sessionId: id, data: 'yes\n' });
  let peak = { core: 0, web: 0 };
  let slowestBuildInfo = 0;
  let peakDetail = '';
  // The peak is read until the last figure: output already sent keeps coming after Ctrl+C.
  const sample = () => {
    const now = memory();
    if (process.env.KORVELT_BENCH_MEMORY && now.web > peak.web) peakDetail = webMemoryDetail();
    peak = { core: Math.max(peak.core, now.core), web: Math.max(peak.web, now.web) };
  };
  const stopAt = Date.now() + 10_000;
  while (Date.now() < stopAt) {
    sample();
    slowestBuildInfo = Math.max(slowestBuildInfo, await probe.buildInfoMs());
    await sleep(250);
  }
  const during = { ...peak };
  const sampler = setInterval(sample, 250);
  // With KORVELT_BENCH_MEMORY: the web process's memory and the output the page received, each second.
  const series: string[] = [];
  const seriesTimer = process.env.KORVELT_BENCH_MEMORY
    ? setInterval(() => void probe.receivedAll().then((bytes) => series.push(`${mb(memory().web)}/${(bytes / 1e6).toFixed(0)}`)), 1000)
    : undefined;
  for (const id of sessions) await invoke('ssh_write', { sessionId: id, data: '\x03' });
  const stoppedAt = Date.now();
  const alive = processes().core !== 0;
  const answer = await probe.buildInfoMs();
  print(`   ${YES_SESSIONS} x yes for 10 s: core ${mb(before.core)} -> peak ${mb(during.core)}, web ${mb(before.web)} -> peak ${mb(during.web)} during the 10 s; slowest build_info during it ${ms(slowestBuildInfo)}; after it the program is ${alive ? 'alive' : 'gone'} and answers build_info in ${ms(answer)}`);
  // What stays once the output has stopped: the scrollback's share of it should be all.
  const later: string[] = [];
  for (const seconds of [15, 60]) {
    await sleep(Math.max(0, stoppedAt + seconds * 1000 - Date.now()));
    const now = memory();
    later.push(`${seconds} s after Ctrl+C: core ${mb(now.core)}, web ${mb(now.web)}`);
    if (process.env.KORVELT_BENCH_MEMORY) console.log(`memory ${seconds} s after Ctrl+C: ${webMemoryDetail()}`);
  }
  clearInterval(sampler);
  clearInterval(seriesTimer);
  if (process.env.KORVELT_BENCH_MEMORY) console.log(`web memory / MB of output received, each second after Ctrl+C: ${series.join(' ')}`);
  if (process.env.KORVELT_BENCH_MEMORY) console.log(`memory at the peak of the ${YES_SESSIONS} floods: ${peakDetail}`);
  const holds = await scrollbackHolds(sessions);
  const last = memory();
  const beside = (kb: number) => `${(((last.web - before.web - kb) / (before.web + kb)) * 100).toFixed(0)}% beside it`;
  print(`   peak from the start to 60 s after Ctrl+C: core ${mb(peak.core)}, web ${mb(peak.web)} (target: web under 1 GB)`);
  print(`   ${later.join('; ')}; the web process grew by ${mb(last.web - before.web)}. Estimated, the scrollback of the ` +
    `${YES_SESSIONS} sessions holds ${mb(holds.kb)} (${holds.how}): web before + that ${mb(before.web + holds.kb)}, ` +
    `60 s after ${mb(last.web)} (${beside(holds.kb)})`);
  const filled = await fullScrollbacksHold(holds.grids);
  print(`   measured, the same scrollbacks filled without a flood in a fresh program (${filled.how}) hold ` +
    `${mb(filled.kb)}: web before + that ${mb(before.web + filled.kb)}, 60 s after the flood ${mb(last.web)} ` +
    `(${beside(filled.kb)}; target: within 10%)`);
}

// What the twenty scrollbacks hold in the emulator, measured: a fresh program with the same
// panes and sessions, each given exactly the lines of `y` that its scrollback and screen keep,
// which leaves none of a flood's garbage behind. Its growth once all twenty have drawn them.
async function fullScrollbacksHold(grids: string): Promise<{ kb: number; how: string }> {
  await shell.stop();
  await startProgram();
  await openTwoPanes();
  const sessions = await openYesSessions();
  await sleep(1000);
  const before = memory();
  const fresh = await gridsOf(sessions);
  if (fresh.grids !== grids) throw new Error(`the fresh program's grids ${fresh.grids} are not the flood's ${grids}`);
  for (const id of sessions) {
    await invoke('ssh_write', { sessionId: id, data: `yes | head -n ${fresh.scrollback + fresh.sizes[id]!.rows}\n` });
  }
  for (const id of sessions) await probe.waitQuiet(id);
  await sleep(15_000);
  return { kb: memory().web - before.web, how: `\`yes | head -n ${fresh.scrollback} + rows\`, grid ${grids}, read 15 s after` };
}

// The scrollback setting and each session's grid, with the distinct grids as one text.
async function gridsOf(sessions: string[]): Promise<{ scrollback: number; sizes: Record<string, { cols: number; rows: number }>; grids: string }> {
  const { scrollback } = await invoke<{ scrollback: number }>('settings_get', {});
  const sizes = await probe.sizes();
  const grids = new Set<string>();
  for (const id of sessions) {
    const size = sizes[id];
    if (!size) throw new Error(`no grid size was sent for ${id}`);
    grids.add(`${size.cols}x${size.rows}`);
  }
  return { scrollback, sizes, grids: [...grids].join(', ') };
}

// An estimate beside the measured figure: the emulator keeps each line of a full buffer (its
// scrollback and the screen) as 12 bytes a cell, plus the line's own objects (about
// LINE_OBJECTS_BYTES; the engine's allocator and object headers add more).
const CELL_BYTES = 12;
const LINE_OBJECTS_BYTES = 200;

async function scrollbackHolds(sessions: string[]): Promise<{ kb: number; grids: string; how: string }> {
  const { scrollback, sizes, grids } = await gridsOf(sessions);
  let bytes = 0;
  for (const id of sessions) bytes += (scrollback + sizes[id]!.rows) * (sizes[id]!.cols * CELL_BYTES + LINE_OBJECTS_BYTES);
  return { kb: bytes / 1024, grids, how: `${scrollback} lines of scrollback and the screen, ` +
    `grid ${grids}, ${CELL_BYTES} bytes a cell and ${LINE_OBJECTS_BYTES} a line` };
}

// OpenSSH's sftp running `batch` against the loopback sshd, started straight (no shell in
// between), killed after 600 s; its seconds from the start to its exit, null when it failed.
function openSshSftp(batch: string, batchFile: string): Promise<number | null> {
  writeFileSync(batchFile, `${batch}\n`);
  const started = performance.now();
  const child = spawn('sftp', ['-q', '-i', join(keyDir, 'id_ed25519'), '-o', 'StrictHostKeyChecking=no', '-o', 'UserKnownHostsFile=/dev/null',
    '-o', 'BatchMode=yes', '-P', String(sshd.port), '-b', batchFile, `${sshd.user}@127.0.0.1`], { stdio: 'ignore' });
  return new Promise((resolve) => {
    const limit = setTimeout(() => child.kill('SIGKILL'), 600_000);
    child.on('close', (code) => {
      clearTimeout(limit);
      resolve(code === 0 ? (performance.now() - started) / 1000 : null);
    });
  });
}

// The file browser's transfer of one large file each way through the page (files_transfer,
// its SFTP connect included), in turns with OpenSSH's sftp on the same sshd, the first side
// alternating; each side timed from the moment it is asked to its end; each round's pair
// gives one ratio (ours over OpenSSH's).
async function measureSftpThroughPage(): Promise<void> {
  const megabytes = Number(process.env.KORVELT_BENCH_SFTP_MB ?? 100);
  const rounds = Number(process.env.KORVELT_BENCH_SFTP_ROUNDS ?? 3);
  const host = (await invoke<Array<{ id: string; label: string }>>('hosts_list', {})).find((h) => h.label === 'bench')!;
  const work = mkdtempSync(join(tmpdir(), 'korvelt-bench-sftp-'));
  // The server's account may not be the bench's: everything stays open to it.
  chmodSync(work, 0o777);
  const file = join(work, 'large.bin');
  writeFileSync(file, randomBytes(megabytes * 1_000_000), { mode: 0o666 });
  chmodSync(file, 0o666);
  const fresh = (folder: string) => {
    rmSync(folder, { recursive: true, force: true });
    mkdirSync(folder, { mode: 0o777 });
    chmodSync(folder, 0o777);
  };
  const sftp = (path: string) => ({ protocol: 'sftp', hostId: host.id, path });
  const local = (path: string) => ({ protocol: 'local', path });
  const item = { path: file, name: 'large.bin', kind: 'file' };
  const ours = async (request: object): Promise<number> => {
    const started = performance.now();
    await invoke('files_transfer', { request });
    return (performance.now() - started) / 1000;
  };
  const cases = [
    { what: 'download', ours: () => ours({ source: sftp(work), items: [item], destination: local(join(work, 'down-ours')) }),
      theirs: () => openSshSftp(`get ${file} ${join(work, 'down-openssh', 'large.bin')}`, join(work, 'batch')),
      folders: ['down-ours', 'down-openssh'] },
    { what: 'upload', ours: () => ours({ source: local(work), items: [item], destination: sftp(join(work, 'up-ours')) }),
      theirs: () => openSshSftp(`put ${file} ${join(work, 'up-openssh', 'large.bin')}`, join(work, 'batch')),
      folders: ['up-ours', 'up-openssh'] },
  ];
  await driver.manage().setTimeouts({ script: 600_000 });
  try {
    for (const c of cases) {
      const pairs: Array<[number, number]> = [];
      for (let round = 0; round < rounds; round += 1) {
        for (const folder of c.folders) fresh(join(work, folder));
        let mine = 0;
        let theirs: number | null = null;
        if (round % 2 === 0) {
          mine = await c.ours();
          theirs = await c.theirs();
        } else {
          theirs = await c.theirs();
          mine = await c.ours();
        }
        if (theirs === null) throw new Error(`sftp's ${c.what} failed`);
        // A side that wrote less than the whole file timed no transfer.
        for (const folder of c.folders) {
          if (statSync(join(work, folder, 'large.bin')).size !== megabytes * 1_000_000) throw new Error(`${folder} is short`);
        }
        pairs.push([mine, theirs]);
      }
      const ratios = pairs.map(([a, b]) => a / b);
      print(`7. SFTP ${c.what} of ${megabytes} MB through the page: ours ${pairs.map(([a]) => `${a.toFixed(2)} s`).join(', ')}; ` +
        `sftp ${pairs.map(([, b]) => `${b.toFixed(2)} s`).join(', ')}; median of paired ratios ${median(ratios).toFixed(2)} ` +
        `(${ratios.map((r) => r.toFixed(2)).join(', ')})`);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The page's own rate, split into its parts; run alone with KORVELT_BENCH_PARTS=6.
async function measurePageRate(flooding: string): Promise<void> {
  const megabytes = Number(process.env.KORVELT_BENCH_PAGE_MB ?? 20);
  const rounds = Number(process.env.KORVELT_BENCH_PAGE_ROUNDS ?? 3);
  const node = [nodeJsLoopMs(), nodeJsLoopMs()];
  const rates = await measurePageRates(driver, flooding, megabytes, rounds, process.env.KORVELT_BENCH_PAGE_PATH !== '0');
  if (rates.error) throw new Error(rates.error);
  print(`6. page rate, ${megabytes} MB of base64 lines, ${rounds} rounds back to back (pane ${JSON.stringify(rates.size)}):`);
  print(`   plain loop: page ${(rates.jsLoop ?? []).map(ms).join(', ')}; node ${node.map(ms).join(', ')}`);
  for (const [name, runs] of Object.entries(rates)) {
    if (name === 'jsLoop' || name === 'size' || name === 'parts' || !Array.isArray(runs)) continue;
    print(`   ${name}: ${(runs as number[]).map((t) => `${ms(t)} (${(megabytes / (t / 1000)).toFixed(1)} MB/s)`).join(', ')}`);
  }
  for (const [name, runs] of Object.entries((rates.parts ?? {}) as Record<string, Array<Record<string, number>>>)) {
    print(`   ${name}, time inside: ${runs.map((p) => Object.entries(p).map(([part, t]) => `${part} ${ms(t)}`).join(' / ')).join('; ')}`);
  }
}

// The window every part measures: a session, and a second one in a split beside it.
async function openTwoPanes(afterFirst: () => Promise<void> = async () => undefined): Promise<{ flooding: string; idle: string }> {
  const flooding = await connect();
  await afterFirst();
  await driver.findElement(By.css('button[aria-label="Split horizontally"]')).click();
  return { flooding, idle: await connect(clickInEmptyPane) };
}

it('measures the window under floods', async () => {
  const beforeSession = pssKb();
  const { flooding, idle } = await openTwoPanes(async () => {
    if (!wanted('0')) return;
    await sleep(3000);
    const oneSession = pssKb();
    print(`0. memory (PSS) at rest, one window and no session: started as users start it ${pssText(undriven)}; ` +
      `driven by WebDriver, after start ${pssText(drivenAtStart)}, after this bench's reload ${pssText(beforeSession)}`);
    print(`   with the first session: ${mb(totalPss(oneSession))} (${signedMb(totalPss(oneSession) - totalPss(beforeSession))}: ` +
      `core ${signedMb(oneSession.core - beforeSession.core)}, web and network ${signedMb(oneSession.children - beforeSession.children)})`);
  });
  await sleep(1000);
  const start = memory();
  if (process.env.KORVELT_BENCH_MEMORY) console.log(`memory at start: ${webMemoryDetail()}`);
  if (wanted('7')) await measureSftpThroughPage();
  if (wanted('6')) await measurePageRate(flooding);
  if (wanted('1')) await measureFloods(flooding);
  await sleep(2000);
  const afterFloods = memory();
  if (process.env.KORVELT_BENCH_MEMORY) {
    console.log(`memory at start ${mb(start.web)}, 2 s after floods: ${webMemoryDetail()}`);
    let since = 2;
    for (const later of [5, 10, 20, 40]) {
      await sleep((later - since) * 1000);
      since = later;
      console.log(`memory ${later} s after floods: ${webMemoryDetail()}`);
    }
  }
  if (wanted('8')) await measureDrawing(flooding);
  if (wanted('3')) await measureEcho(flooding, idle);
  if (wanted('4')) await measureCtrlC(flooding);
  if (wanted('5')) {
    print(`5. resident memory: core ${mb(start.core)} -> ${mb(afterFloods.core)} after three floods, web ${mb(start.web)} -> ${mb(afterFloods.web)}`);
    await measureManyFloods();
  }
});
