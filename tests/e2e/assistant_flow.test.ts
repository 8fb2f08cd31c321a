// The assistant panel in the real window with the offline echo provider: a message about a
// local terminal, its answer with a plan card, the approved command running in that
// terminal and the follow-up that reads its output; a destructive proposal that cannot be
// approved, HTML that stays text, and a reload that keeps the panel's width.
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startShell, type ShellSession } from './shell_driver';

const SCREENSHOT_DIR = join(process.env.KORVELT_E2E_OUTPUT_DIR ?? join(tmpdir(), 'korvelt-e2e-screenshots'), 'assistant');

let shell: ShellSession;

async function inPage<T>(expression: string): Promise<T> {
  const outcome = (await shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${expression})
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: JSON.stringify(error) }));`,
  )) as { ok: boolean; value?: T; error?: string };
  if (!outcome.ok) throw new Error(`in page: ${outcome.error}`);
  return outcome.value as T;
}

async function reloadPage(): Promise<void> {
  await shell.driver.navigate().refresh();
  await shell.driver.wait(until.elementLocated(By.css('[data-testid="health-text"]')), 30_000);
}

beforeAll(async () => {
  shell = await startShell();
  await shell.driver.wait(until.elementLocated(By.css('[data-testid="health-text"]')), 30_000);
  await inPage(`(localStorage.clear(), localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}'))`);
  // The assistant starts switched off; its settings screen is tested on its own.
  await inPage(
    `window.korvelt.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'echo' } })`,
  );
  await reloadPage();
});

afterAll(async () => {
  await shell?.stop();
});

async function screenshot(name: string): Promise<void> {
  // The picture is the last painted frame: let the page paint what it holds now.
  await inPage('new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))');
  await shell.driver.sleep(300);
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  writeFileSync(join(SCREENSHOT_DIR, `${name}.png`), await shell.driver.takeScreenshot(), 'base64');
}

const css = (selector: string) => By.css(selector);
const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
// Relative to the element it is looked up from.
const inside = (tag: string, text: string) => By.xpath(`.//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
const count = (selector: string) => shell.driver.executeScript<number>('return document.querySelectorAll(arguments[0]).length', selector);
const textOf = (selector: string) =>
  shell.driver.executeScript<string>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")', selector);
const terminalText = () => textOf('[role="group"][aria-label="Local terminal"] .xterm-rows');

async function waitFor(locator: By, timeout = 15_000): Promise<WebElement> {
  return shell.driver.wait(until.elementLocated(locator), timeout);
}

async function composer(): Promise<WebElement> {
  return waitFor(css('textarea[aria-label="Message Korvelt AI"]'));
}

/** Empties the composer with the keys a person uses. */
async function emptyComposer(): Promise<void> {
  const box = await composer();
  await box.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
}

/** Types the lines with Shift+Enter between them, as a person writes several lines. */
async function typeLines(lines: string[]): Promise<void> {
  const box = await composer();
  for (const [i, line] of lines.entries()) {
    if (i > 0) await shell.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
    await box.sendKeys(line);
  }
}

const sendButton = () => shell.driver.findElement(By.xpath('//aside[@aria-label="Korvelt AI"]//button[normalize-space(.)="Propose fix"]'));

/** The card that proposes `command`; the echo provider also repeats the context's blocks. */
async function cardFor(command: string, timeout = 20_000): Promise<WebElement> {
  const path = `//*[@data-testid="plan-card"][.//*[@data-testid="plan-command" and normalize-space(.)=${JSON.stringify(command)}]]`;
  const cards = () => shell.driver.findElements(By.xpath(path));
  await shell.driver.wait(async () => (await cards()).length > 0, timeout);
  const found = await cards();
  return found[found.length - 1]!;
}

describe('the assistant panel', () => {
  it('answers about a local terminal and runs an approved plan there', async () => {
    await shell.driver.findElement(css('button[aria-label="New local terminal"]')).click();
    const terminal = await waitFor(css('[role="group"][aria-label="Local terminal"]'));
    await shell.driver.wait(async () => (await terminalText()).trim() !== '', 15_000);
    await terminal.click();
    await shell.driver.actions().sendKeys('echo ready-$((1+1))', Key.ENTER).perform();
    await shell.driver.wait(async () => (await terminalText()).includes('ready-2'), 15_000);

    await shell.driver.findElement(css('button[aria-label="Toggle Korvelt AI"]')).click();
    await waitFor(css('[data-testid="assistant-panel"]'));
    expect(await textOf('[data-testid="ai-context-badge"]')).toBe('Recent scrollback attached');
    expect(await textOf('[data-testid="ai-thread"]')).toContain('Start a conversation');

    // Fix mode proposes commands; its prompt fills the composer, which a person clears.
    await shell.driver.findElement(byText('button', 'Fix')).click();
    expect(await (await composer()).getAttribute('value')).toContain('Suggest a safe fix');
    await emptyComposer();
    await shell.driver.wait(async () => !(await sendButton().isEnabled()), 5_000);
    await (await composer()).sendKeys('   ');
    expect(await sendButton().isEnabled()).toBe(false);
    await emptyComposer();

    await emptyComposer();
    await typeLines(['Run this <b>now</b>:', '```bash', 'echo plan-ran-$((6*7))', '```']);
    await (await composer()).sendKeys(Key.ENTER);
    const card = await cardFor('echo plan-ran-$((6*7))');
    expect(await card.findElement(css('[data-testid="plan-risk"]')).getText()).toMatch(/medium risk/i);
    // The model's HTML is shown as text, never as an element.
    expect(await count('[data-testid="ai-thread"] b')).toBe(0);
    expect(await textOf('[data-testid="ai-thread"]')).toContain('Run this <b>now</b>:');
    await screenshot('01-plan-card');

    await card.findElement(inside('button', 'Approve & Run')).click();
    await shell.driver.wait(async () => (await terminalText()).includes('plan-ran-42'), 15_000);
    await waitFor(byText('p', 'Approved and ran on terminal'));
    // The follow-up reads what the command printed and sends it back.
    await waitFor(byText('p', 'Output sent to Korvelt AI'), 30_000);
    await shell.driver.wait(async () => (await count('[data-testid="ai-thinking"]')) === 0, 20_000);
    expect(await textOf('[data-testid="ai-message"][data-role="user"] pre')).toContain('plan-ran-42');
    await screenshot('02-follow-up');
  });

  it('offers no approval for a destructive proposal and records its rejection', async () => {
    await emptyComposer();
    await typeLines(['```bash', 'rm -rf /tmp/korvelt-e2e-nothing-here', '```']);
    await (await composer()).sendKeys(Key.ENTER);
    const card = await cardFor('rm -rf /tmp/korvelt-e2e-nothing-here');
    expect(await card.findElement(css('[data-testid="plan-risk"]')).getText()).toMatch(/destructive risk/i);
    const approve = await card.findElement(inside('button', 'Approve & Run'));
    expect(await approve.isEnabled()).toBe(false);
    expect(await approve.getAttribute('title')).toBe('Destructive actions require manual copy/run');
    await screenshot('03-destructive');
    await card.findElement(inside('button', 'Reject')).click();
    await shell.driver.wait(async () => (await card.getText()).includes('Rejected'), 10_000);
  });

  it('keeps its width over a reload, which starts a fresh thread', async () => {
    const separator = await shell.driver.findElement(css('[aria-label="Drag to resize AI panel"]'));
    const before = (await shell.driver.findElement(css('[data-testid="assistant-panel"]')).getRect()).width;
    await shell.driver.actions().move({ origin: separator }).press().move({ origin: separator, x: -120, y: 0 }).release().perform();
    const after = (await shell.driver.findElement(css('[data-testid="assistant-panel"]')).getRect()).width;
    expect(after).toBeGreaterThan(before + 60);

    await reloadPage();
    expect(await count('[data-testid="assistant-panel"]')).toBe(0);
    await shell.driver.findElement(css('button[aria-label="Toggle Korvelt AI"]')).click();
    const panel = await waitFor(css('[data-testid="assistant-panel"]'));
    expect(Math.abs((await panel.getRect()).width - after)).toBeLessThanOrEqual(1);
    expect(await textOf('[data-testid="ai-thread"]')).toContain('Start a conversation');
    await screenshot('04-after-reload');
  });
});
