// Starts the built program under WebKitWebDriver, or itself with the driver attached, and hands
// back a WebDriver session on its main window. The program is found through KORVELT_BINARY, the
// driver through WEBKIT_WEBDRIVER (both set by CTest).
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, type WebDriver } from 'selenium-webdriver';

// A process that is ending (the web view's helpers, a server) may still write into the
// folder while it is removed, which fails one pass with ENOTEMPTY: try again a little later.
export function removeFolder(path: string): void {
  rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

/**
 * How long a wait for a condition may last. It ends as soon as the condition holds, so it can
 * allow for a machine so loaded that a keyring, an sshd or a page takes many times longer than alone.
 */
export const WAIT_MS = 120_000;

/** Whether something listens on the loopback port. */
export function acceptsConnections(port: number, host = '127.0.0.1'): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, host);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

export async function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(url: string, deadline: number): Promise<void> {
  while (Date.now() < deadline) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

export interface ShellSession {
  driver: WebDriver;
  dataDir: string;
  stop(): Promise<void>;
}

/**
 * The program's environment for a run on `dataDir`. The update check goes to a loopback port
 * nobody listens on: a run never leaves the machine.
 */
export async function programEnvironment(dataDir: string, base: NodeJS.ProcessEnv = process.env): Promise<NodeJS.ProcessEnv> {
  const updaterEndpoint = `https://127.0.0.1:${await freePort()}/latest.json`;
  return { ...base, KORVELT_DATA_DIR: dataDir, KORVELT_UPDATER_ENDPOINT: updaterEndpoint, NO_AT_BRIDGE: '1', NO_COLOR: '1' };
}

/** A WebKitWebDriver on a free loopback port, once it answers; `args` say which browser it drives. */
async function startDriver(args: string[], env: NodeJS.ProcessEnv): Promise<{ webdriver: ChildProcess; url: string }> {
  const driverPath = process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver';
  const port = await freePort();
  const webdriver: ChildProcess = spawn(driverPath, [`--port=${port}`, ...args], { env, stdio: process.env.KORVELT_E2E_VERBOSE ? 'inherit' : 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, Date.now() + WAIT_MS);
  return { webdriver, url };
}

function programBinary(): string {
  const binary = process.env.KORVELT_BINARY;
  if (!binary) throw new Error('KORVELT_BINARY is not set');
  return binary;
}

/** `extraEnv` reaches the program, e.g. a provider address on this computer. */
export async function startShell(extraEnv: Record<string, string> = {}): Promise<ShellSession> {
  const binary = programBinary();
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-e2e-'));
  const env = { ...(await programEnvironment(dataDir)), ...extraEnv };
  const { webdriver, url } = await startDriver([], env);

  const driver = await new Builder()
    .usingServer(url)
    .withCapabilities({ browserName: 'Korvelt Terminal', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } })
    .build();

  return {
    driver,
    dataDir,
    async stop() {
      try {
        // Closing the last window ends the program, which may drop the reply to quit.
        await driver.quit().catch(() => undefined);
      } finally {
        webdriver.kill();
        removeFolder(dataDir);
      }
    },
  };
}

/** How the program's own process ended, and when that was seen (`Date.now()`). */
export interface ProgramEnd {
  code: number | null;
  signal: NodeJS.Signals | null;
  at: number;
}

export interface OwnedShellSession extends ShellSession {
  pid: number;
  /** Settles once the program's process has ended and all it wrote has been read. */
  ended: Promise<ProgramEnd>;
  /** The last of what the program wrote, for a failure's message. */
  output(): string;
}

const KEPT_OUTPUT = 20_000;

/**
 * The program started by the flow itself, so that the flow sees how its process ends; the
 * driver attaches to its inspector. Stopping ends a program that is still running.
 */
export async function startOwnedShell(extraEnv: Record<string, string> = {}): Promise<OwnedShellSession> {
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-e2e-'));
  const inspector = `127.0.0.1:${await freePort()}`;
  const env = { ...(await programEnvironment(dataDir)), ...extraEnv, WEBKIT_INSPECTOR_SERVER: inspector };
  const program = spawn(programBinary(), ['--automation'], { env, cwd: dataDir, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const keep = (chunk: Buffer) => (output = (output + chunk.toString()).slice(-KEPT_OUTPUT));
  program.stdout!.on('data', keep);
  program.stderr!.on('data', keep);
  const exited = new Promise<ProgramEnd>((resolve) =>
    program.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })),
  );
  // Once every line it wrote has been read as well.
  const ended = new Promise<ProgramEnd>((resolve) => program.once('close', () => resolve(exited)));
  const [host, port] = inspector.split(':');
  const deadline = Date.now() + WAIT_MS;
  while (!(await acceptsConnections(Number(port), host))) {
    if (Date.now() > deadline || program.exitCode !== null || program.signalCode !== null) {
      program.kill('SIGKILL');
      removeFolder(dataDir);
      throw new Error(`the program's inspector did not listen: ${output}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  const { webdriver, url } = await startDriver([`--target=${inspector}`], process.env);
  const driver = await new Builder().usingServer(url).withCapabilities({ browserName: 'Korvelt Terminal' }).build();

  return {
    driver,
    dataDir,
    pid: program.pid!,
    ended,
    output: () => output,
    async stop() {
      try {
        if (program.exitCode === null && program.signalCode === null) program.kill('SIGKILL');
        await ended;
        await driver.quit().catch(() => undefined);
      } finally {
        webdriver.kill();
        removeFolder(dataDir);
      }
    },
  };
}

// For drivers outside this folder (the benchmarks), which cannot resolve its packages.
export { By, Key, until } from 'selenium-webdriver';
