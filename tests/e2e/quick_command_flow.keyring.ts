// The quick command in the real window with the offline echo provider, which repeats the
// terminal selection it was given as a fenced block, so the selected line comes back as the
// generated command: a harmless one lands at the local shell's prompt without running and runs
// on Enter; a destructive one is held back until "Insert anyway". Without a session the bar
// does not open.
import { By, Key, Origin, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, WAIT_MS, type Page } from './page_helpers';

let page: Page;

const flow = useFlow({ screenshots: 'quick-command' }, async () => {
  page = flow.page;
  await page.startWithEchoAssistant();
});

const TERMINAL = '[role="group"][aria-label="Local terminal"]';

/** The terminal's rows as shown, trailing blanks cut. */
const terminalRows = () =>
  page.driver.executeScript<string[]>(
    `return [...document.querySelectorAll(arguments[0] + ' .xterm-rows > div')].map((row) => row.textContent.replace(/\\s+$/, ''))`,
    TERMINAL,
  );
/** The last row that holds anything: the shell's prompt line. */
const promptRow = async () => (await terminalRows()).filter((row) => row !== '').at(-1) ?? '';

async function quickCommandShortcut(): Promise<void> {
  await page.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('k').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
}

/** Prints `line` as output and selects that row with a triple click, as a person picks a line. */
async function printAndSelect(line: string): Promise<void> {
  await (await page.waitFor(By.css(TERMINAL))).click();
  await page.driver.actions().sendKeys(`printf '%s\\n' '${line}'`, Key.ENTER).perform();
  await page.driver.wait(async () => (await terminalRows()).includes(line), WAIT_MS, 'the line printed');
  // The rows sit under the terminal's screen layer, so the clicks go to where the row is shown.
  const { x, y } = await page.driver.executeScript<{ x: number; y: number }>(
    `const row = [...document.querySelectorAll(arguments[0] + ' .xterm-rows > div')].find((r) => r.textContent.trim() === arguments[1]);
     const box = row.getBoundingClientRect();
     return { x: Math.round(box.left + 20), y: Math.round(box.top + box.height / 2) };`,
    TERMINAL,
    line,
  );
  // Three clicks count as one triple click only when they come close together, which a loaded
  // machine may not manage: click again until the whole row is selected, not just a word.
  const rowSelected = () =>
    page.driver.executeScript<boolean>(
      `const marks = [...document.querySelectorAll(arguments[0] + ' .xterm-selection div')];
       const screen = document.querySelector(arguments[0] + ' .xterm-screen').getBoundingClientRect();
       return marks.some((mark) => mark.getBoundingClientRect().width > screen.width * 0.9);`,
      TERMINAL,
    );
  await page.driver.wait(
    async () => {
      await page.driver.actions().move({ origin: Origin.VIEWPORT, x, y }).click().click().click().perform();
      return page.holdsWithin(rowSelected, 3_000);
    },
    WAIT_MS,
    'the printed row is selected',
  );
}

/** Opens the bar with its shortcut and asks; `shot` photographs the bar before it is sent. */
async function ask(text: string, shot?: string): Promise<WebElement> {
  await quickCommandShortcut();
  const bar = await page.waitFor(byTestId('quick-command'));
  const field = await bar.findElement(By.css('input[placeholder="Describe the command you need…"]'));
  await page.type(field, text);
  expect(await bar.getText()).toContain('Local · only the command is inserted into the shell');
  if (shot) await page.screenshot(shot);
  await field.sendKeys(Key.ENTER);
  return bar;
}

const barGone = () => page.driver.wait(async () => (await page.count('[data-testid="quick-command"]')) === 0, WAIT_MS, 'the bar closes');

describe('the quick command', () => {
  it('does not open without a session and says why', async () => {
    await page.driver.findElement(byTestId('health-text')).click();
    await quickCommandShortcut();
    const note = await page.waitFor(byTestId('notification'));
    expect(await note.getText()).toContain('No active session');
    expect(await note.getText()).toContain('Select an active session before running a snippet.');
    expect(await page.count('[data-testid="quick-command"]')).toBe(0);
  });

  it('puts a harmless command at the prompt without running it; Enter runs it', async () => {
    await page.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    await page.driver.wait(async () => (await promptRow()) !== '', WAIT_MS, 'the shell shows its prompt');
    await printAndSelect('echo quick-$((40+2))');

    await ask('run the selected line again', '01-asking');
    await barGone();
    await page.driver.wait(async () => (await promptRow()).endsWith('echo quick-$((40+2))'), WAIT_MS, 'the command at the prompt');
    expect((await terminalRows()).some((row) => row.includes('quick-42'))).toBe(false);
    await page.screenshot('02-inserted');

    await page.driver.actions().sendKeys(Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalRows()).includes('quick-42'), WAIT_MS, 'the command ran');
  });

  it('holds a destructive command back until it is confirmed', async () => {
    const command = 'rm -rf /tmp/korvelt-quick-none';
    await printAndSelect(command);
    const bar = await ask('run the selected line again');
    await page.driver.wait(async () => (await bar.getText()).includes('This command may be destructive:'), WAIT_MS);
    expect(await (await bar.findElement(By.css('pre'))).getText()).toBe(command);
    expect(await promptRow()).not.toContain(command);
    await page.screenshot('03-destructive');

    // Back leaves the confirmation with nothing written; asking again comes back to it.
    await bar.findElement(byText('button', 'Back')).click();
    await bar.findElement(byText('button', 'Insert command')).click();
    await page.driver.wait(async () => (await bar.getText()).includes('This command may be destructive:'), WAIT_MS);
    expect(await promptRow()).not.toContain(command);

    await bar.findElement(byText('button', 'Insert anyway')).click();
    await barGone();
    await page.driver.wait(async () => (await promptRow()).endsWith(command), WAIT_MS, 'the confirmed command at the prompt');
    await page.screenshot('04-confirmed');
    // The user thinks better of it: the line is dropped without running.
    await (await page.waitFor(By.css(TERMINAL))).click();
    await page.driver.actions().keyDown(Key.CONTROL).sendKeys('c').keyUp(Key.CONTROL).perform();
    await page.driver.wait(async () => !(await promptRow()).includes(command), WAIT_MS);
  });
});
