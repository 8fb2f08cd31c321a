// Starts the built program under WebKitWebDriver and hands back a WebDriver session on its
// main window. The program is found through KORVELT_BINARY, the driver through
// WEBKIT_WEBDRIVER (both set by CTest).
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Builder, type WebDriver } from 'selenium-webdriver';

/**
 * How long a wait for a condition may last. It ends as soon as the condition holds, so it can
 * allow for a machine so loaded that a keyring, an sshd or a page takes many times longer than alone.
 */
// A process that is ending (the web view's helpers, a server) may still write into the
// folder while it is removed, which fails one pass with ENOTEMPTY: try again a little later.
export function removeFolder(path: string): void {
  rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

export const WAIT_MS = 120_000;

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

/** `extraEnv` reaches the program, e.g. a provider address on this computer. */
export async function startShell(extraEnv: Record<string, string> = {}): Promise<ShellSession> {
  const binary = process.env.KORVELT_BINARY;
  const driverPath = process.env.WEBKIT_WEBDRIVER ?? 'WebKitWebDriver';
  if (!binary) throw new Error('KORVELT_BINARY is not set');

  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-e2e-'));
  const port = await freePort();
  const env = { ...(await programEnvironment(dataDir)), ...extraEnv };
  const webdriver: ChildProcess = spawn(driverPath, [`--port=${port}`], { env, stdio: process.env.KORVELT_E2E_VERBOSE ? 'inherit' : 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  await waitForDriver(url, Date.now() + WAIT_MS);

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

// For drivers outside this folder (the benchmarks), which cannot resolve its packages.
export { By, Key, until } from 'selenium-webdriver';
