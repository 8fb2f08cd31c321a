// The built program in a real window: the page comes from the korvelt:// scheme, its
// module scripts run under the content security policy, and commands answer through
// window.korvelt.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startShell, WAIT_MS, type ShellSession } from './shell_driver';

let shell: ShellSession;

beforeAll(async () => {
  shell = await startShell();
});

afterAll(async () => {
  await shell?.stop();
});

// Runs an async expression in the page and returns its settled outcome.
async function inPage<T>(expression: string): Promise<T> {
  return shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${expression})
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
  ) as Promise<T>;
}

describe('desktop shell', () => {
  it('serves the page from the application scheme', async () => {
    const url = await shell.driver.getCurrentUrl();
    expect(url).toBe('korvelt://localhost/');
    expect(await shell.driver.getTitle()).toBe('Korvelt Terminal');
  });

  it('runs the page modules, which reach the core at start', async () => {
    const text = (id: string) =>
      shell.driver.executeScript<string | null>(
        `return document.querySelector('[data-testid="${id}"]')?.textContent ?? null`,
      );
    await shell.driver.wait(async () => (await text('health-text')) === 'Desktop bridge is ready.', WAIT_MS);
    expect(await text('build-label')).toContain('1.1.0');
  });

  it('answers build_info and health_check through window.korvelt.invoke', async () => {
    expect(await inPage("window.korvelt.invoke('build_info', {})")).toEqual({
      ok: true,
      value: { version: '1.1.0', desktopShell: true },
    });
    expect(await inPage("window.korvelt.invoke('health_check', {})")).toEqual({
      ok: true,
      value: 'Desktop bridge is ready.',
    });
  });

  it('rejects an unknown command with a plain text', async () => {
    const outcome = await inPage<{ ok: boolean; error: unknown }>("window.korvelt.invoke('Build_Info', {})");
    expect(outcome.ok).toBe(false);
    expect(typeof outcome.error).toBe('string');
  });

  it('reads Blob and File contents in the page, as a chosen key file is read', async () => {
    const reads = await inPage(
      `Promise.all([
         new Blob(['blob text']).text(),
         new File(['file text'], 'id_ed25519').text(),
         new Promise((resolve, reject) => {
           const reader = new FileReader();
           reader.onload = () => resolve(reader.result);
           reader.onerror = () => reject(String(reader.error));
           reader.readAsText(new Blob(['reader text']));
         }),
       ])`,
    );
    expect(reads).toEqual({ ok: true, value: ['blob text', 'file text', 'reader text'] });
  });

  it('answers each malformed envelope once and keeps serving', async () => {
    const malformed = { ok: false, error: 'The desktop bridge received a malformed call.' };
    const deep = '['.repeat(50_000) + ']'.repeat(50_000);
    const cases: Array<[string, unknown, unknown]> = [
      ['number as command', { kind: 'invoke', command: 5, args: {} }, malformed],
      ['null as command', { kind: 'invoke', command: null }, malformed],
      ['no command', { kind: 'invoke', args: {} }, malformed],
      ['number as listen event', { kind: 'listen', event: 7, id: 1 }, malformed],
      ['null as unlisten event', { kind: 'unlisten', event: null, id: 1 }, malformed],
      ['text as updater id', { kind: 'updater.downloadAndInstall', id: 'x' }, malformed],
      ['number as kind', { kind: 7 }, malformed],
      ['no object', [1, 2], malformed],
      ['not JSON', 'not json', malformed],
      ['arguments 50,000 levels deep', `{"kind":"invoke","command":"build_info","args":${deep}}`,
        { ok: false, error: 'invalid args for command `build_info`: recursion limit exceeded' }],
    ];
    for (const [why, envelope, expected] of cases) {
      const text = typeof envelope === 'string' ? envelope : JSON.stringify(envelope);
      // The shell answers with the reply's message text, which the page reads from the rejection.
      const reply = await inPage<{ ok: boolean; value: string }>(
        `window.webkit.messageHandlers.korvelt.postMessage(${JSON.stringify(text)}).catch((failure) => failure.message)`,
      );
      expect(reply.ok, why).toBe(true);
      expect(JSON.parse(reply.value), why).toEqual(expected);
      expect(await inPage("window.korvelt.invoke('build_info', {})"), why).toEqual({
        ok: true,
        value: { version: '1.1.0', desktopShell: true },
      });
    }
  });

  it('hands a list longer than one part to its caller whole, as the list taken in one reply', async () => {
    const made = await inPage<{ ok: boolean; value: number }>(
      `Promise.all(Array.from({ length: 2100 }, (_, i) => window.korvelt.invoke('hosts_create', { input: {
         label: 'bulk-' + i, address: '10.1.0.' + (i % 250), port: 22, username: 'deploy',
         tags: i % 7 ? [] : ['db'], authMethod: 'password' } }))).then((hosts) => hosts.length)`,
    );
    expect(made).toEqual({ ok: true, value: 2100 });
    // Without a call id the shell sends the whole table in its reply.
    const whole = await inPage<{ ok: boolean; value: string }>(
      `window.webkit.messageHandlers.korvelt.postMessage(JSON.stringify({ kind: 'invoke', command: 'hosts_list', args: {} }))
         .catch((failure) => failure.message)`,
    );
    const table = JSON.parse(whole.value).table as { keys: string[]; columns: unknown[]; count: number };
    // With a call id the first 2,048 rows go ahead in two parts (which no call of the page takes here).
    const ahead = await inPage<{ ok: boolean; value: string }>(
      `window.webkit.messageHandlers.korvelt.postMessage(JSON.stringify({ kind: 'invoke', command: 'hosts_list', args: {}, callId: 7 }))
         .catch((failure) => failure.message)`,
    );
    expect(JSON.parse(ahead.value)).toMatchObject({ ok: true, parts: 2, table: { count: 52 } });
    const expected = Array.from({ length: table.count }, (_, row) =>
      Object.fromEntries(table.keys.map((key, k) => [key, Array.isArray(table.columns[k]) ? (table.columns[k] as unknown[])[row] : table.columns[k]])));
    const listed = await inPage<{ ok: boolean; value: unknown[] }>("window.korvelt.invoke('hosts_list', {})");
    expect(listed.ok).toBe(true);
    expect(listed.value).toHaveLength(2100);
    expect(listed.value).toEqual(expected);
    const removed = await inPage<{ ok: boolean }>(
      `window.korvelt.invoke('hosts_list', {}).then((hosts) => Promise.all(hosts.map((host) => window.korvelt.invoke('hosts_delete', { id: host.id }))))`,
    );
    expect(removed.ok).toBe(true);
  });

  it('holds the page to its content security policy, which refuses eval', async () => {
    const outcome = await inPage<{ ok: boolean; error: unknown }>(
      "Promise.resolve().then(() => eval('1 + 1')).catch((e) => Promise.reject(String(e)))",
    );
    expect(outcome.ok).toBe(false);
    expect(String(outcome.error)).toContain("script-src 'self'");
  });
});

// What a person sees of the window, kept for a look after the run.
const SCREENSHOT_DIR = process.env.KORVELT_E2E_OUTPUT_DIR ?? join(tmpdir(), 'korvelt-e2e-screenshots');

async function screenshot(name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  writeFileSync(join(SCREENSHOT_DIR, `${name}.png`), await shell.driver.takeScreenshot(), 'base64');
}

const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

async function reloadPage(): Promise<void> {
  await shell.driver.navigate().refresh();
  await shell.driver.wait(until.elementLocated(By.css('[data-testid="health-text"]')), WAIT_MS);
}

describe('the window', () => {
  it('greets a first start once, and not again after a reload', async () => {
    // The web view's storage outlives a run; start this part from an empty one.
    await inPage('localStorage.clear()');
    await reloadPage();
    const welcome = await shell.driver.wait(until.elementLocated(By.css('[data-testid="welcome-dialog"]')), WAIT_MS);
    expect(await welcome.getText()).toContain('Welcome to Korvelt Terminal');
    await screenshot('01-welcome');
    await shell.driver.findElement(byText('button', 'Explore first')).click();
    expect(await inPage("localStorage.getItem('korvelt.onboarding.v1')")).toEqual({ ok: true, value: '{"seen":true}' });

    await reloadPage();
    // The greeting would come with the page's first start, which ends with the bridge ready.
    await shell.driver.wait(async () => (await inPage<{ value?: string }>(`document.querySelector('[data-testid="health-text"]')?.textContent`)).value === 'Desktop bridge is ready.', WAIT_MS);
    await shell.driver.sleep(500);
    expect(await shell.driver.findElements(By.css('[data-testid="welcome-dialog"]'))).toHaveLength(0);
    await screenshot('02-home');
  });

  it('restores the remembered tabs without connecting, and splits and closes panes', async () => {
    const remembered = {
      tabs: [{ sessionId: 'tab-e2e', hostId: 'host-e2e', hostLabel: 'web', cols: 80, rows: 24, kind: 'ssh', layout: { type: 'leaf', id: 'pane-e2e' } }],
      activeSessionId: 'tab-e2e',
    };
    await inPage(`localStorage.setItem('korvelt.tabs.v1', ${JSON.stringify(JSON.stringify(remembered))})`);
    await reloadPage();

    const tab = await shell.driver.wait(until.elementLocated(By.css('[data-testid="session-tab"]')), WAIT_MS);
    expect(await tab.getAttribute('textContent')).toContain('web');
    expect(await tab.getAttribute('data-status')).toBe('disconnected');
    expect(await shell.driver.findElements(By.css('[role="group"][aria-label="SSH terminal"]'))).toHaveLength(0);

    await shell.driver.findElement(By.css('button[aria-label="Split horizontally"]')).click();
    await shell.driver.wait(async () => (await shell.driver.findElements(By.css('[data-testid="pane"]'))).length === 2, WAIT_MS);
    await screenshot('03-restored-split');
    await shell.driver.findElement(byText('button', 'Close pane')).click();
    await shell.driver.wait(async () => (await shell.driver.findElements(By.css('[data-testid="pane"]'))).length === 1, WAIT_MS);
  });

  it('opens the settings with Ctrl+, on General and shows the terminal section', async () => {
    await shell.driver.actions().keyDown(Key.CONTROL).sendKeys(',').keyUp(Key.CONTROL).perform();
    const dialog = await shell.driver.wait(until.elementLocated(By.css('[data-testid="settings-dialog"]')), WAIT_MS);
    expect(await dialog.getText()).toContain('Confirm before disconnect');
    await dialog.findElement(byText('button', 'Terminal')).click();
    await shell.driver.wait(async () => (await dialog.getText()).includes('Font family'), WAIT_MS, 'the terminal section');
    await screenshot('04-settings-terminal');
    await dialog.findElement(byText('button', 'Cancel')).click();
    await shell.driver.wait(async () => (await shell.driver.findElements(By.css('[data-testid="settings-dialog"]'))).length === 0, WAIT_MS);
  });

  it('switches to the light theme at once from the top bar', async () => {
    const theme = async () => ((await inPage<{ value?: string }>('document.documentElement.dataset.theme')).value ?? '');
    await shell.driver.findElement(By.css('button[title="Light theme"]')).click();
    await shell.driver.wait(async () => (await theme()) === 'light', WAIT_MS, 'the light theme');
    await shell.driver.sleep(400); // let colour transitions settle for the picture
    await screenshot('05-light');
    await shell.driver.findElement(By.css('button[title="Dark theme"]')).click();
    await shell.driver.wait(async () => (await theme()) === 'dark', WAIT_MS, 'the dark theme');
  });
});
