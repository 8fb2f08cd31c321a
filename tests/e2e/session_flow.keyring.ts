// One person's first sessions with the real program: a key made in Manage keys and one imported
// from a file through the file chooser, a host added with the imported key, a connection from the
// sidebar through the host-key question to a remote shell, a split, a local terminal, a reload that
// finds both live sessions again in their panes, a group, stored settings, a session that ends, and
// the light theme's terminal colours. Needs a private Secret Service (CTest runs it inside one).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, until, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

const KEY_NAME = 'e2e-key';
const IMPORTED_KEY_NAME = 'e2e-imported';
// Twelve characters: the longest title a tab must show whole beside its Reconnect action.
const HOST_LABEL = 'loopback-box';
let page: Page;
let keyDir = '';

const flow = useFlow({ screenshots: 'session-flow', sshd: true }, () => {
  page = flow.page;
  keyDir = flow.scratch('korvelt-e2e-key-');
});
// Every terminal tab keeps its panes in the page; only the active tab's panel is shown.
const SHOWN_PANES = '[role="tabpanel"][aria-hidden="false"] [data-testid="pane"]';

async function waitGone(selector: string, timeout = WAIT_MS): Promise<void> {
  await page.driver.wait(async () => (await page.count(selector)) === 0, timeout);
}

// xterm keeps what is on screen as DOM rows.
async function terminalText(label: string): Promise<string> {
  return page.driver.executeScript<string>(
    `return [...document.querySelectorAll('[role="group"][aria-label="${label}"] .xterm-rows')]
       .map((rows) => rows.textContent ?? '').join('\\n')`,
  );
}

// The grid the emulator drew against the room its padded frame leaves for it.
async function gridFit(label: string): Promise<{ rows: number; gridHeight: number; contentHeight: number }> {
  return page.driver.executeScript(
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
  // The terminal fits itself to its frame in a frame after the layout changes.
  const fits = async () => {
    const { rows, gridHeight, contentHeight } = await gridFit(label);
    return rows > 1 && gridHeight <= contentHeight + 0.5;
  };
  await page.holdsWithin(fits, WAIT_MS);
  const fit = await gridFit(label);
  expect(fit.rows).toBeGreaterThan(1);
  expect(fit.gridHeight).toBeLessThanOrEqual(fit.contentHeight + 0.5);
}

const typeInto = (element: WebElement, text: string) => page.type(element, text);

// Whether the element lies wholly inside the window, so a user reaches it without scrolling.
async function insideWindow(element: WebElement): Promise<boolean> {
  return page.driver.executeScript<boolean>(
    `const box = arguments[0].getBoundingClientRect();
     return box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 && box.right <= window.innerWidth;`,
    element,
  );
}

async function runInTerminal(label: string, command: string, expected: string): Promise<void> {
  const terminal = await page.waitFor(By.css(`[role="tabpanel"][aria-hidden="false"] [role="group"][aria-label="${label}"]`), WAIT_MS);
  await terminal.click();
  await page.driver.actions().sendKeys(command, Key.ENTER).perform();
  await page.driver.wait(async () => (await terminalText(label)).includes(expected), WAIT_MS);
}

describe('a first session', () => {
  it('starts from an empty window', async () => {
    await page.startEmpty();
    expect(await page.count(testId('host-row'))).toBe(0);
  });

  let keyId = '';

  it('generates a key in Manage keys', async () => {
    await page.driver.findElement(By.css('button[aria-label="Manage keys"]')).click();
    const manager = await page.waitFor(byTestId('key-manager'));
    await typeInto(await manager.findElement(By.css('input[placeholder="e.g. work-laptop"]')), KEY_NAME);
    await manager.findElement(byText('button', 'Generate key')).click();
    await page.driver.wait(async () => (await manager.findElements(byTestId('key-row'))).length === 1, WAIT_MS);
    await page.waitFor(By.xpath('//*[normalize-space(.)="Key generated"]'));
    await page.screenshot('01-key-generated');
    const publicKey = await page.inPage<string>(
      `window.korvelt.invoke('keys_list', {}).then((keys) => window.korvelt.invoke('keys_public_key', { id: keys[0].id }))`,
    );
    expect(publicKey).toMatch(/^ssh-ed25519 /);
  });

  it('imports a key from a file through the file chooser, and the server trusts that one', async () => {
    const file = join(keyDir, IMPORTED_KEY_NAME);
    const made = spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'e2e', '-f', file]);
    expect(made.status).toBe(0);
    const manager = await page.waitFor(byTestId('key-manager'));
    await manager.findElement(byText('button', 'Import existing')).click();
    // What the chooser hands the page: the file input takes the path, the page reads the file.
    await manager.findElement(By.css('input[type="file"]')).sendKeys(file);
    await page.driver.wait(async () => ((await manager.getAttribute('textContent')) ?? '').includes(IMPORTED_KEY_NAME), WAIT_MS);
    const nameField = await manager.findElement(By.css('input[placeholder="e.g. work-laptop"]'));
    expect(await nameField.getAttribute('value')).toBe(IMPORTED_KEY_NAME);
    expect(await manager.findElement(By.css('textarea')).getAttribute('value')).toContain('BEGIN OPENSSH PRIVATE KEY');

    // At the window's 800 pixels the action sits in the footer, in reach without scrolling.
    const action = await manager.findElement(By.css('footer button[type="submit"]'));
    expect(await action.getText()).toBe('Import key');
    expect(await insideWindow(action)).toBe(true);
    await page.screenshot('02-key-file-chosen');
    await action.click();
    await page.driver.wait(async () => (await manager.findElements(byTestId('key-row'))).length === 2, WAIT_MS);
    await page.waitFor(By.xpath('//*[normalize-space(.)="Key imported"]'));
    await page.screenshot('03-key-imported');

    const keys = await page.inPage<Array<{ id: string; name: string }>>("window.korvelt.invoke('keys_list', {})");
    const imported = keys.find((key) => key.name === IMPORTED_KEY_NAME);
    expect(imported).toBeDefined();
    keyId = imported!.id;
    const publicKey = await page.inPage<string>(`window.korvelt.invoke('keys_public_key', { id: ${JSON.stringify(keyId)} })`);
    expect(publicKey.split(' ').slice(0, 2)).toEqual(readFileSync(`${file}.pub`, 'utf8').split(' ').slice(0, 2));
    flow.sshd.authorizeKey(publicKey);

    await manager.findElement(byText('button', 'Close')).click();
    await waitGone(testId('key-manager'));
  });

  it('adds the host with that key from the host dialog', async () => {
    await page.driver.findElement(By.css('button[aria-label="Add host"]')).click();
    const editor = await page.waitFor(byTestId('host-editor'));
    await typeInto(await editor.findElement(By.id('host-label')), HOST_LABEL);
    await typeInto(await editor.findElement(By.id('host-username')), flow.sshd.user);
    await typeInto(await editor.findElement(By.id('host-port')), String(flow.sshd.port));
    await typeInto(await editor.findElement(By.id('host-address')), '127.0.0.1');
    await editor.findElement(By.css('input[name="host-auth-method"][value="key"]')).click();
    // The keys are asked again when the method changes: a choice made in the moment before that
    // load disables the list is lost, so the key is chosen until the list keeps it.
    await page.driver.wait(async () => {
      const keySelect = await page.waitFor(By.css('#host-key:not([disabled])'));
      await keySelect.findElement(By.css(`option[value="${keyId}"]`)).click();
      return (await keySelect.getAttribute('value')) === keyId;
    }, WAIT_MS);
    const submit = await editor.findElement(By.css('footer button[type="submit"]'));
    expect(await insideWindow(submit)).toBe(true);
    await page.screenshot('04-host-editor');
    await page.driver.wait(until.elementIsEnabled(submit), WAIT_MS);
    await submit.click();
    await waitGone(testId('host-editor'));

    const row = await page.waitFor(byTestId('host-row'));
    expect(await row.getAttribute('textContent')).toContain(HOST_LABEL);
    const hosts = await page.inPage<Array<{ label: string; port: number; authMethod: string; keyId: string | null }>>("window.korvelt.invoke('hosts_list', {})");
    expect(hosts).toEqual([expect.objectContaining({ label: HOST_LABEL, port: flow.sshd.port, authMethod: 'key', keyId })]);
  });

  it('connects from the sidebar, asks about the host key, and runs a command', async () => {
    await page.driver.findElement(byTestId('host-row')).click();
    const question = await page.waitFor(byTestId('host-key-dialog'), WAIT_MS);
    const shown = await (await question.findElement(byTestId('host-key-fingerprint'))).getAttribute('textContent');
    expect(flow.sshd.hostKeyFingerprint).toMatch(/^SHA256:/);
    expect(shown?.trim()).toBe(flow.sshd.hostKeyFingerprint);
    await page.screenshot('05-host-key');
    const trust = By.xpath(`//*[@data-testid="host-key-dialog"]//button[normalize-space(.)="Trust & connect"]`);
    await page.clickUntil(trust, async () => (await page.count(testId('host-key-dialog'))) === 0, 'the host key trusted');

    const terminal = await page.waitFor(By.css('[role="group"][aria-label="SSH terminal"]'), WAIT_MS);
    await page.driver.wait(async () => (await terminalText('SSH terminal')).trim() !== '', WAIT_MS);
    await terminal.click();
    await page.driver.actions().sendKeys('echo e2e-$((6*7))', Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText('SSH terminal')).includes('e2e-42'), WAIT_MS);
    await page.screenshot('06-remote-command');
    await expectGridInsideFrame('SSH terminal');
    const tab = await page.driver.findElement(byTestId('session-tab'));
    expect(await tab.getAttribute('data-status')).toBe('connected');
  });

  // Enough lines that the page falls behind and the core sends output in bursts.
  it('shows a flood of numbered lines in the order the server sent them', async () => {
    await page.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__seqText = [];
       window.korvelt.listen('ssh:data', (payload) => window.__seqText.push(new TextDecoder().decode(payload.data))).then((id) => {
         window.__seqListener = id;
         done();
       });`,
    );
    await runInTerminal('SSH terminal', 'seq 1 1500000; echo seq-$((2*3))-done', 'seq-6-done');
    const order = await page.driver.executeScript<{ lines: number; firstOutOfOrder: string | null }>(
      `window.korvelt.unlisten('ssh:data', window.__seqListener);
       const lines = window.__seqText.join('').split('\\r\\n').filter((line) => /^\\d+$/.test(line)).map(Number);
       const at = lines.findIndex((n, i) => n !== i + 1);
       return { lines: lines.length, firstOutOfOrder: at < 0 ? null : lines.slice(Math.max(0, at - 1), at + 2).join(' ') };`,
    );
    expect(order).toEqual({ lines: 1500000, firstOutOfOrder: null });
    const rows = await page.driver.executeScript<string[]>(
      `return [...document.querySelectorAll('[role="group"][aria-label="SSH terminal"] .xterm-rows > div')].map((row) => row.textContent ?? '')`,
    );
    const shown = rows.slice(0, rows.findIndex((row) => row.includes('seq-6-done'))).map((row) => row.trim()).filter((row) => /^\d+$/.test(row));
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.map(Number)).toEqual(shown.map((_, i) => 1500000 - shown.length + 1 + i));
  });

  it('splits the pane, and the tab still reads connected with Disconnect in reach', async () => {
    await page.driver.findElement(By.css('button[aria-label="Split horizontally"]')).click();
    await page.driver.wait(async () => (await page.count(SHOWN_PANES)) === 2, WAIT_MS);
    expect(await (await page.tabOf(HOST_LABEL)).getAttribute('data-status')).toBe('connected');
    expect(await page.count('button[data-testid="disconnect"]')).toBe(1);
    await page.screenshot('07-split');
  });

  it('opens a local terminal in a tab of its own', async () => {
    await page.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    await page.waitFor(By.css('[role="group"][aria-label="Local terminal"]'), WAIT_MS);
    await page.driver.wait(async () => (await page.count(testId('session-tab'))) === 2, WAIT_MS);
    await page.driver.wait(async () => (await terminalText('Local terminal')).trim() !== '', WAIT_MS);
    await page.screenshot('08-local');
    await expectGridInsideFrame('Local terminal');
  });

  it('finds both live sessions again in their panes after a reload, and leaves none running unseen', async () => {
    const before = {
      ssh: await page.inPage<Array<{ id: string }>>("window.korvelt.invoke('sessions_list', {})"),
      local: await page.inPage<Array<{ id: string }>>("window.korvelt.invoke('local_pty_list', {})"),
    };
    expect([before.ssh.length, before.local.length]).toEqual([1, 1]);
    await page.reload();
    const remote = await page.tabOf(HOST_LABEL);
    await page.driver.wait(async () => (await remote.getAttribute('data-status')) === 'connected', WAIT_MS);
    await remote.click();
    await page.driver.wait(async () => (await page.count(SHOWN_PANES)) === 2, WAIT_MS);
    await page.driver.wait(async () => (await page.count(`${SHOWN_PANES} [role="group"][aria-label="SSH terminal"]`)) === 1, WAIT_MS);
    expect(await page.count(`${SHOWN_PANES} [data-session-id="${before.ssh[0]!.id}"]`)).toBe(1);
    await runInTerminal('SSH terminal', 'echo again-$((6*8))', 'again-48');
    await expectGridInsideFrame('SSH terminal');
    await page.screenshot('09-reattached');

    await (await page.tabOf('Local')).click();
    await page.driver.wait(async () => (await page.count(`[data-session-id="${before.local[0]!.id}"]`)) === 1, WAIT_MS);
    await runInTerminal('Local terminal', 'echo local-$((5*5))', 'local-25');
    const after = {
      ssh: await page.inPage<Array<{ id: string }>>("window.korvelt.invoke('sessions_list', {})"),
      local: await page.inPage<Array<{ id: string }>>("window.korvelt.invoke('local_pty_list', {})"),
    };
    expect(after.ssh.map((info) => info.id)).toEqual(before.ssh.map((info) => info.id));
    expect(after.local.map((info) => info.id)).toEqual(before.local.map((info) => info.id));
  });

  it('keeps the empty-pane text inside small panes', async () => {
    for (let i = 0; i < 3; i++) await page.driver.findElement(By.css('button[aria-label="Split vertically"]')).click();
    await page.driver.wait(async () => (await page.count(SHOWN_PANES)) === 4, WAIT_MS);
    const spills = await page.driver.executeScript<number>(
      `return [...document.querySelectorAll('[role="tabpanel"][aria-hidden="false"] [data-testid="empty-pane"]')]
         .filter((pane) => pane.querySelector('p').getBoundingClientRect().top < pane.getBoundingClientRect().top - 0.5).length`,
    );
    expect(spills).toBe(0);
    await page.screenshot('10-four-panes');
    for (let i = 0; i < 3; i++) {
      const panes = await page.driver.findElements(By.css(`${SHOWN_PANES}:has([data-testid="empty-pane"])`));
      await (await panes[0]!.findElement(By.css('header'))).click();
      await page.driver.findElement(byText('button', 'Close pane')).click();
    }
    await page.driver.wait(async () => (await page.count(SHOWN_PANES)) === 1, WAIT_MS);
  });

  it('adds a group with the first click after a colour error was put right', async () => {
    await page.driver.findElement(By.css('button[aria-label="Manage groups"]')).click();
    const manager = await page.waitFor(byTestId('group-manager'));
    await typeInto(await manager.findElement(By.id('group-name')), 'Production');
    const colour = await manager.findElement(By.id('group-color'));
    await typeInto(colour, '#12');
    await manager.findElement(By.id('group-name')).click();
    await page.driver.wait(async () => (await manager.getText()).includes('Color must be a six-digit hex like #22D3EE.'), WAIT_MS);
    await typeInto(colour, '#22D3EE');
    await page.screenshot('11-group-colour');
    await manager.findElement(byText('button', 'Add group')).click();
    await page.driver.wait(async () => (await manager.findElements(By.css('ul[aria-label="Groups"] li'))).length === 1, WAIT_MS);
    await page.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitGone(testId('group-manager'));
  });

  it('stores a changed font size and automatic reconnects turned off', async () => {
    await page.driver.findElement(By.css('button[aria-label="Open settings"]')).click();
    const dialog = await page.waitFor(byTestId('settings-dialog'));
    expect(await dialog.getText()).toContain('Local preferences for the workspace, terminal, SSH, Korvelt AI, Deploy, and updates.');
    await dialog.findElement(byText('button', 'Terminal')).click();
    const fontSize = await page.waitFor(By.id('settings-font-size'));
    await page.driver.wait(until.elementIsVisible(fontSize), WAIT_MS);
    await typeInto(fontSize, '17');
    await page.screenshot('12-settings');
    await dialog.findElement(byText('button', 'SSH')).click();
    const reconnect = await page.waitFor(By.id('settings-reconnect'));
    if (await reconnect.isSelected()) await reconnect.click();
    await dialog.findElement(byText('button', 'Save changes')).click();
    await waitGone(testId('settings-dialog'));
    const settings = await page.inPage<{ fontSize: number; reconnectEnabled: boolean }>("window.korvelt.invoke('settings_get', {})");
    expect(settings).toMatchObject({ fontSize: 17, reconnectEnabled: false });
  });

  it('shows a whole twelve-character title beside Reconnect once the remote shell ends', async () => {
    const remote = await page.tabOf(HOST_LABEL);
    await remote.click();
    await (await page.waitFor(By.css('[role="tabpanel"][aria-hidden="false"] [role="group"][aria-label="SSH terminal"]'))).click();
    await page.driver.actions().sendKeys('exit', Key.ENTER).perform();
    await page.driver.wait(async () => ['disconnected', 'failed'].includes((await remote.getAttribute('data-status')) ?? ''), WAIT_MS);
    await page.waitFor(By.css('[data-testid="session-tab"] button[aria-label="Reconnect"]'));
    const label = await remote.findElement(byTestId('session-tab-label'));
    const cut = await page.driver.executeScript<boolean>('return arguments[0].scrollWidth > arguments[0].clientWidth', label);
    expect(cut).toBe(false);
    expect(await label.getAttribute('textContent')).toBe(HOST_LABEL);
    await page.screenshot('13-session-ended');
  });

  it('draws the ANSI colours of the light theme readably', async () => {
    await (await page.tabOf('Local')).click();
    await page.driver.findElement(By.css('button[title="Light theme"]')).click();
    await runInTerminal('Local terminal', "printf '\\033[37mwhite \\033[93mbright-yellow \\033[97mbright-white\\033[0m\\n'", 'bright-white');
    // The typed command shows the words once; the coloured output shows them again.
    await page.driver.wait(async () => (await terminalText('Local terminal')).split('bright-white').length > 2, WAIT_MS);
    const colours = await page.driver.executeScript<Record<string, string>>(
      `const out = {};
       for (const span of document.querySelectorAll('[role="group"][aria-label="Local terminal"] .xterm-rows span')) {
         const word = span.textContent.trim();
         if (['white', 'bright-yellow', 'bright-white'].includes(word)) out[word] = getComputedStyle(span).color;
       }
       return out;`,
    );
    expect(colours).toEqual({ white: 'rgb(87, 93, 107)', 'bright-yellow': 'rgb(143, 101, 0)', 'bright-white': 'rgb(58, 64, 78)' });
    await page.screenshot('14-light-terminal');
    await page.driver.findElement(By.css('button[title="Dark theme"]')).click();
  });
});
