// A store that cannot be used, met by the real program under X: a window says why (a
// program started from the desktop has no terminal), closing it ends the program with
// status 1, and the file is left exactly as it was.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';
import { programEnvironment } from './shell_driver';

const CLOSER = fileURLToPath(new URL('./x11_close_window.py', import.meta.url));

/**
 * Whether a window of process `pid` titled "Korvelt Terminal" is there (`find`), or closes it
 * as its close button would. Windows of other runs on the display are left alone.
 */
function windowRequest(mode: 'find' | 'close', pid: number): boolean {
  const args = mode === 'find' ? [CLOSER, '--find'] : [CLOSER];
  const run = spawnSync('python3', [...args, '--pid', String(pid)], { encoding: 'utf8', timeout: 30_000 });
  if (run.status === 2 || run.error) throw new Error(`x11_close_window: ${run.stderr || run.error}`);
  return run.status === 0;
}

it('names a store that is not a database in a window and ends with status 1 when it is closed', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-start-failure-'));
  const file = join(dataDir, 'korvelt.db');
  const garbage = 'notes of mine, not a database\n'.repeat(40);
  writeFileSync(file, garbage);
  const program = spawn(process.env.KORVELT_BINARY!, [], { env: await programEnvironment(dataDir), stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  program.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  // 'close' comes after the last of standard error has been read.
  const ended = new Promise<number | null>((resolve) => program.on('close', (code) => resolve(code)));
  try {
    const deadline = Date.now() + 120_000;
    while (!windowRequest('find', program.pid!)) {
      expect(Date.now(), 'no window told the user why the program did not start').toBeLessThan(deadline);
      expect(program.exitCode, `the program ended without a window: ${stderr}`).toBeNull();
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    expect(windowRequest('close', program.pid!)).toBe(true);
    let timer: NodeJS.Timeout | undefined;
    const stillRunning = new Promise<string>((resolve) => (timer = setTimeout(() => resolve('still running'), 60_000)));
    const code = await Promise.race([ended, stillRunning]);
    clearTimeout(timer);
    expect(code, 'closing the window did not end the program').toBe(1);
    expect(stderr).toContain(`The local database ${file} is not a database`);
    expect(readFileSync(file, 'utf8')).toBe(garbage);
  } finally {
    if (program.exitCode === null) program.kill('SIGKILL');
    rmSync(dataDir, { recursive: true, force: true });
  }
});

it('says that its page extension does not load instead of opening a page that gets no events', async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'korvelt-start-failure-'));
  const extensions = mkdtempSync(join(tmpdir(), 'korvelt-extension-'));
  writeFileSync(join(extensions, 'libkorvelt-page-extension.so'), 'not a library\n');
  const env = { ...(await programEnvironment(dataDir)), KORVELT_PAGE_EXTENSION_DIR: extensions };
  const program = spawn(process.env.KORVELT_BINARY!, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  program.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()));
  try {
    const deadline = Date.now() + 120_000;
    while (!stderr.includes('could not start: Korvelt Terminal cannot show terminals: its page extension')) {
      expect(Date.now(), `no word of the extension: ${stderr}`).toBeLessThan(deadline);
      expect(program.exitCode, `the program ended without a word: ${stderr}`).toBeNull();
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  } finally {
    if (program.exitCode === null) program.kill('SIGKILL');
    rmSync(dataDir, { recursive: true, force: true });
    rmSync(extensions, { recursive: true, force: true });
  }
});
