// One person's first session with the real program: a key made in Manage keys, a host added
// with it, a connection from the sidebar through the host-key question to a remote shell,
// a split, a local terminal, a reload that brings the tabs back unconnected, and a setting
// that is stored. Needs a private Secret Service (CTest runs it inside one).
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startLoopbackSshd, type LoopbackSshd } from './loopback_sshd';
import { startShell, type ShellSession } from './shell_driver';

const KEY_NAME = 'e2e-key';
const HOST_LABEL = 'loopback';
const SCREENSHOT_DIR = join(process.env.KORVELT_E2E_OUTPUT_DIR ?? join(tmpdir(), 'korvelt-e2e-screenshots'), 'session-flow');

let shell: ShellSession;
let sshd: LoopbackSshd;

beforeAll(async () => {
  sshd = await startLoopbackSshd();
  shell = await startShell();
});

afterAll(async () => {
  await shell?.stop();
  sshd?.stop();
});

async function inPage<T>(expression: string): Promise<T> {
  const outcome = (await shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${expression})
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
  )) as { ok: boolean; value?: T; error?: string };
  if (!outcome.ok) throw new Error(`in page: ${outcome.error}`);
  return outcome.value as T;
}

async function screenshot(name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  writeFileSync(join(SCREENSHOT_DIR, `${name}.png`), await shell.driver.takeScreenshot(), 'base64');
}

const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
const testId = (id: string) => `[data-testid="${id}"]`;
const byTestId = (id: string) => By.css(testId(id));
// Every terminal tab keeps its panes in the page; only the active tab's panel is shown.
const SHOWN_PANES = '[role="tabpanel"][aria-hidden="false"] [data-testid="pane"]';

async function waitFor(locator: By, timeout = 10_000): Promise<WebElement> {
  return shell.driver.wait(until.elementLocated(locator), timeout);
}

// Counted in the page: a handle to an element that is leaving (a dialog closing) can go
// stale between finding it and handing it back.
async function count(selector: string): Promise<number> {
  return shell.driver.executeScript<number>('return document.querySelectorAll(arguments[0]).length', selector);
}

async function waitGone(selector: string, timeout = 10_000): Promise<void> {
  await shell.driver.wait(async () => (await count(selector)) === 0, timeout);
}

// xterm keeps what is on screen as DOM rows.
async function terminalText(label: string): Promise<string> {
  return shell.driver.executeScript<string>(
    `return [...document.querySelectorAll('[role="group"][aria-label="${label}"] .xterm-rows')]
       .map((rows) => rows.textContent ?? '').join('\\n')`,
  );
}

// The grid the emulator drew against the room its padded frame leaves for it.
async function gridFit(label: string): Promise<{ rows: number; gridHeight: number; contentHeight: number }> {
  return shell.driver.executeScript(
    `const group = document.querySelector('[role="tabpanel"][aria-hidden="false"] [role="group"][aria-label="${label}"]');
     const frame = group.closest('[data-testid="terminal-frame"]');
     const style = getComputedStyle(frame);
     const rows = group.querySelectorAll('.xterm-rows > div');
     const cell = rows[0] ? rows[0].getBoundingClientRect().height : 0;
     return {
       rows: rows.length,
       gridHeight: rows.length * cell,
       contentHeight: frame.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
     };`,
  );
}

async function expectGridInsideFrame(label: string): Promise<void> {
  const fit = await gridFit(label);
  expect(fit.rows).toBeGreaterThan(1);
  expect(fit.gridHeight).toBeLessThanOrEqual(fit.contentHeight + 0.5);
}

async function typeInto(element: WebElement, text: string): Promise<void> {
  await element.clear();
  await element.sendKeys(text);
}

async function reloadPage(): Promise<void> {
  await shell.driver.navigate().refresh();
  await waitFor(byTestId('health-text'), 30_000);
}

describe('a first session', () => {
  it('starts from an empty window', async () => {
    await shell.driver.wait(
      async () => (await shell.driver.executeScript<string | null>(`return document.querySelector('[data-testid="health-text"]')?.textContent ?? null`)) === 'Desktop bridge is ready.',
      30_000,
    );
    await inPage(`(localStorage.clear(), localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}'))`);
    await reloadPage();
    expect(await count(testId('host-row'))).toBe(0);
  });

  let keyId = '';

  it('generates a key in Manage keys and lets the server trust it', async () => {
    await shell.driver.findElement(By.css('button[aria-label="Manage keys"]')).click();
    const manager = await waitFor(byTestId('key-manager'));
    await typeInto(await manager.findElement(By.css('input[placeholder="e.g. work-laptop"]')), KEY_NAME);
    await manager.findElement(byText('button', 'Generate key')).click();
    await shell.driver.wait(async () => (await manager.findElements(byTestId('key-row'))).length === 1, 15_000);
    await screenshot('01-key-generated');

    const keys = await inPage<Array<{ id: string; name: string }>>("window.korvelt.invoke('keys_list', {})");
    expect(keys.map((k) => k.name)).toEqual([KEY_NAME]);
    keyId = keys[0]!.id;
    const publicKey = await inPage<string>(`window.korvelt.invoke('keys_public_key', { id: ${JSON.stringify(keyId)} })`);
    expect(publicKey).toMatch(/^ssh-ed25519 /);
    sshd.authorizeKey(publicKey);

    await manager.findElement(byText('button', 'Close')).click();
    await waitGone(testId('key-manager'));
  });

  it('adds the host with that key from the host dialog', async () => {
    await shell.driver.findElement(By.css('button[aria-label="Add host"]')).click();
    const editor = await waitFor(byTestId('host-editor'));
    await typeInto(await editor.findElement(By.id('host-label')), HOST_LABEL);
    await typeInto(await editor.findElement(By.id('host-username')), sshd.user);
    await typeInto(await editor.findElement(By.id('host-port')), String(sshd.port));
    await typeInto(await editor.findElement(By.id('host-address')), '127.0.0.1');
    await editor.findElement(By.css('input[name="host-auth-method"][value="key"]')).click();
    // The only saved key is taken on its own.
    const keySelect = await waitFor(By.css('#host-key:not([disabled])'));
    await shell.driver.wait(async () => (await keySelect.getAttribute('value')) === keyId, 5_000);
    await screenshot('02-host-editor');
    const submit = await editor.findElement(By.css('button[type="submit"]'));
    await shell.driver.wait(until.elementIsEnabled(submit), 5_000);
    await submit.click();
    await waitGone(testId('host-editor'));

    const row = await waitFor(byTestId('host-row'));
    expect(await row.getAttribute('textContent')).toContain(HOST_LABEL);
    const hosts = await inPage<Array<{ label: string; port: number; authMethod: string; keyId: string | null }>>("window.korvelt.invoke('hosts_list', {})");
    expect(hosts).toEqual([expect.objectContaining({ label: HOST_LABEL, port: sshd.port, authMethod: 'key', keyId })]);
  });

  it('connects from the sidebar, asks about the host key, and runs a command', async () => {
    await shell.driver.findElement(byTestId('host-row')).click();
    const question = await waitFor(byTestId('host-key-dialog'), 20_000);
    const shown = await (await question.findElement(byTestId('host-key-fingerprint'))).getAttribute('textContent');
    expect(sshd.hostKeyFingerprint).toMatch(/^SHA256:/);
    expect(shown.trim()).toBe(sshd.hostKeyFingerprint);
    await screenshot('03-host-key');
    await question.findElement(byText('button', 'Trust & connect')).click();

    const terminal = await waitFor(By.css('[role="group"][aria-label="SSH terminal"]'), 20_000);
    await shell.driver.wait(async () => (await terminalText('SSH terminal')).trim() !== '', 20_000);
    await terminal.click();
    await shell.driver.actions().sendKeys('echo e2e-$((6*7))', Key.ENTER).perform();
    await shell.driver.wait(async () => (await terminalText('SSH terminal')).includes('e2e-42'), 15_000);
    await screenshot('04-remote-command');
    await expectGridInsideFrame('SSH terminal');
    const tab = await shell.driver.findElement(byTestId('session-tab'));
    expect(await tab.getAttribute('data-status')).toBe('connected');
  });

  it('splits the pane', async () => {
    await shell.driver.findElement(By.css('button[aria-label="Split horizontally"]')).click();
    await shell.driver.wait(async () => (await count(SHOWN_PANES)) === 2, 10_000);
    await screenshot('05-split');
  });

  it('opens a local terminal in a tab of its own', async () => {
    await shell.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    await waitFor(By.css('[role="group"][aria-label="Local terminal"]'), 15_000);
    await shell.driver.wait(async () => (await count(testId('session-tab'))) === 2, 5_000);
    await shell.driver.wait(async () => (await terminalText('Local terminal')).trim() !== '', 15_000);
    await screenshot('06-local');
    await expectGridInsideFrame('Local terminal');
  });

  it('brings the tabs back after a reload without connecting', async () => {
    await reloadPage();
    await shell.driver.wait(async () => (await count(testId('session-tab'))) >= 1, 10_000);
    const tabs = await shell.driver.findElements(byTestId('session-tab'));
    const restored = await Promise.all(tabs.map(async (tab) => ({ text: await tab.getAttribute('textContent'), status: await tab.getAttribute('data-status') })));
    expect(restored.some((tab) => tab.text.includes(HOST_LABEL))).toBe(true);
    expect(restored.every((tab) => tab.status !== 'connected')).toBe(true);
    expect(await count('[role="group"][aria-label="SSH terminal"]')).toBe(0);
    // The remote tab comes back with its split.
    const remote = tabs[restored.findIndex((tab) => tab.text.includes(HOST_LABEL))]!;
    await remote.click();
    await shell.driver.wait(async () => (await count(SHOWN_PANES)) === 2, 5_000);
    await screenshot('07-restored');
  });

  it('stores a changed font size', async () => {
    await shell.driver.findElement(By.css('button[aria-label="Open settings"]')).click();
    const dialog = await waitFor(byTestId('settings-dialog'));
    await dialog.findElement(byText('button', 'Terminal')).click();
    const fontSize = await waitFor(By.id('settings-font-size'));
    await shell.driver.wait(until.elementIsVisible(fontSize), 5_000);
    await typeInto(fontSize, '17');
    await screenshot('08-settings');
    await dialog.findElement(byText('button', 'Save changes')).click();
    await waitGone(testId('settings-dialog'));
    const settings = await inPage<{ fontSize: number }>("window.korvelt.invoke('settings_get', {})");
    expect(settings.fontSize).toBe(17);
  });
});
