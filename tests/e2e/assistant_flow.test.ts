// The assistant panel in the real window with the offline echo provider: a message about a
// local terminal, its answer with a plan card, the approved command running in that
// terminal and the follow-up that reads its output; a destructive proposal that cannot be
// approved, HTML that stays text, and a reload that keeps the panel's width.
import { By, Key, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byText, byTextWithin, WAIT_MS, type Page } from './page_helpers';

let page: Page;

const flow = useFlow({ screenshots: 'assistant' }, async () => {
  page = flow.page;
  await page.startWithEchoAssistant();
});

const css = (selector: string) => By.css(selector);
const allText = (selector: string) =>
  page.driver.executeScript<string>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")', selector);
const terminalText = () => allText('[role="group"][aria-label="Local terminal"] .xterm-rows');
const composer = () => page.composer();
const sendButton = () => page.driver.findElement(By.xpath('//aside[@aria-label="Korvelt AI"]//button[normalize-space(.)="Propose fix"]'));

/** Empties the composer with the keys a person uses. */
async function emptyComposer(): Promise<void> {
  await (await composer()).sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
}

/** The card that proposes `command`; the echo provider also repeats the context's blocks. */
async function cardFor(command: string, timeout = WAIT_MS): Promise<WebElement> {
  const path = `//*[@data-testid="plan-card"][.//*[@data-testid="plan-command" and normalize-space(.)=${JSON.stringify(command)}]]`;
  const cards = () => page.driver.findElements(By.xpath(path));
  await page.driver.wait(async () => (await cards()).length > 0, timeout);
  const found = await cards();
  return found[found.length - 1]!;
}

describe('the assistant panel', () => {
  it('answers about a local terminal and runs an approved plan there', async () => {
    await page.driver.findElement(css('button[aria-label="New local terminal"]')).click();
    const terminal = await page.waitFor(css('[role="group"][aria-label="Local terminal"]'));
    await page.driver.wait(async () => (await terminalText()).trim() !== '', WAIT_MS);
    await terminal.click();
    await page.driver.actions().sendKeys('echo ready-$((1+1))', Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText()).includes('ready-2'), WAIT_MS);

    await page.driver.findElement(css('button[aria-label="Toggle Korvelt AI"]')).click();
    await page.waitFor(css('[data-testid="assistant-panel"]'));
    await page.driver.wait(async () => (await page.text('[data-testid="ai-context-badge"]')) === 'Recent scrollback attached', WAIT_MS, 'the context badge');
    expect(await page.text('[data-testid="ai-thread"]')).toContain('Start a conversation');

    // Fix mode proposes commands; its prompt fills the composer, which a person may empty,
    // and an empty or blank message cannot be sent.
    await page.driver.findElement(byText('button', 'Fix')).click();
    await page.driver.wait(async () => ((await (await composer()).getAttribute('value')) ?? '').includes('Suggest a safe fix'), WAIT_MS, 'the fix prompt');
    await emptyComposer();
    await page.driver.wait(async () => !(await sendButton().isEnabled()), WAIT_MS);
    await (await composer()).sendKeys('   ');
    expect(await sendButton().isEnabled()).toBe(false);
    await emptyComposer();

    await page.sendLines(['Run this <b>now</b>:', '```bash', 'echo plan-ran-$((6*7))', '```']);
    const card = await cardFor('echo plan-ran-$((6*7))');
    expect(await card.findElement(css('[data-testid="plan-risk"]')).getText()).toMatch(/medium risk/i);
    // The model's HTML is shown as text, never as an element.
    expect(await page.count('[data-testid="ai-thread"] b')).toBe(0);
    expect(await page.text('[data-testid="ai-thread"]')).toContain('Run this <b>now</b>:');
    await page.screenshot('01-plan-card');

    await card.findElement(byTextWithin('button', 'Approve & Run')).click();
    await page.driver.wait(async () => (await terminalText()).includes('plan-ran-42'), WAIT_MS);
    await page.waitFor(byText('p', 'Approved and ran on terminal'));
    // The decision took the card's buttons along; the keyboard stays on the card, not on the page.
    await page.driver.wait(
      async () => page.driver.executeScript<boolean>('return !!document.activeElement?.closest(\'[data-testid="plan-card"]\')'),
      WAIT_MS,
      'the keyboard on the decided card',
    );
    // The follow-up reads what the command printed and sends it back.
    await page.waitFor(byText('p', 'Output sent to Korvelt AI'));
    await page.driver.wait(async () => (await page.count('[data-testid="ai-thinking"]')) === 0, WAIT_MS);
    expect(await allText('[data-testid="ai-message"][data-role="user"] pre')).toContain('plan-ran-42');
    await page.screenshot('02-follow-up');
  });

  it('offers no approval for a destructive proposal and records its rejection', async () => {
    await emptyComposer();
    await page.sendLines(['```bash', 'rm -rf /tmp/korvelt-e2e-nothing-here', '```']);
    const card = await cardFor('rm -rf /tmp/korvelt-e2e-nothing-here');
    expect(await card.findElement(css('[data-testid="plan-risk"]')).getText()).toMatch(/destructive risk/i);
    const approve = await card.findElement(byTextWithin('button', 'Approve & Run'));
    expect(await approve.isEnabled()).toBe(false);
    expect(await approve.getAttribute('title')).toBe('Destructive actions require manual copy/run');
    await page.screenshot('03-destructive');
    await card.findElement(byTextWithin('button', 'Reject')).click();
    await page.driver.wait(async () => (await card.getText()).includes('Rejected'), WAIT_MS);
  });

  it('keeps its width over a reload, which starts a fresh thread', async () => {
    const separator = await page.driver.findElement(css('[aria-label="Drag to resize AI panel"]'));
    const before = (await page.driver.findElement(css('[data-testid="assistant-panel"]')).getRect()).width;
    await page.driver.actions().move({ origin: separator }).press().move({ origin: separator, x: -120, y: 0 }).release().perform();
    const after = (await page.driver.findElement(css('[data-testid="assistant-panel"]')).getRect()).width;
    expect(after).toBeGreaterThan(before + 60);

    await page.reload();
    expect(await page.count('[data-testid="assistant-panel"]')).toBe(0);
    await page.driver.findElement(css('button[aria-label="Toggle Korvelt AI"]')).click();
    const panel = await page.waitFor(css('[data-testid="assistant-panel"]'));
    expect(Math.abs((await panel.getRect()).width - after)).toBeLessThanOrEqual(1);
    expect(await page.text('[data-testid="ai-thread"]')).toContain('Start a conversation');
    await page.screenshot('04-after-reload');
  });
});
