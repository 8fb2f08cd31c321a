// A 20 MB flood in a real window: the terminal shows the line that follows it, and the page
// keeps answering commands all the while. How fast belongs to bench/window_flood.ts.
import { By, Key, until } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startShell, type ShellSession } from './shell_driver';

let shell: ShellSession;

beforeAll(async () => {
  shell = await startShell();
  await shell.driver.wait(
    async () => (await shell.driver.executeScript<string | null>(`return document.querySelector('[data-testid="health-text"]')?.textContent ?? null`)) === 'Desktop bridge is ready.',
    30_000,
  );
  await shell.driver.executeScript(`localStorage.clear(); localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}')`);
  await shell.driver.navigate().refresh();
  await shell.driver.wait(until.elementLocated(By.css('[data-testid="health-text"]')), 30_000);
});

afterAll(async () => {
  await shell?.stop();
});

const screenText = () =>
  shell.driver.executeScript<string>(
    `return [...document.querySelectorAll('[role="group"][aria-label="Local terminal"] .xterm-rows')].map((rows) => rows.textContent ?? '').join('\\n')`,
  );

// Resolves with whether build_info answered, while output keeps arriving.
const buildInfoAnswers = async () =>
  (await shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.korvelt.invoke('build_info', {}).then((info) => done(info.version === '1.1.0'), () => done(false));`,
  )) as boolean;

describe('an output flood', () => {
  it('ends with its last line shown while the page keeps answering', async () => {
    await shell.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    const terminal = await shell.driver.wait(until.elementLocated(By.css('[role="group"][aria-label="Local terminal"]')), 15_000);
    await shell.driver.wait(async () => (await screenText()).trim() !== '', 15_000);
    await terminal.click();
    await shell.driver.actions().sendKeys('head -c 20000000 /dev/urandom | base64; echo flood-end-$((6*7))', Key.ENTER).perform();

    let answeredDuringFlood = 0;
    let shown = await screenText();
    let changedAt = Date.now();
    while (!shown.includes('flood-end-42')) {
      if (await buildInfoAnswers()) answeredDuringFlood += 1;
      await shell.driver.sleep(100);
      const now = await screenText();
      if (now !== shown) changedAt = Date.now();
      shown = now;
      // A screen that stops changing before the end means output stopped flowing.
      expect(Date.now() - changedAt, `output stalled; the screen shows:\n${shown}`).toBeLessThan(20_000);
    }
    expect(answeredDuringFlood).toBeGreaterThan(0);
    // The prompt after it takes input again.
    await shell.driver.actions().sendKeys('echo after-$((2+3))', Key.ENTER).perform();
    await shell.driver.wait(async () => (await screenText()).includes('after-5'), 15_000);
  });
});
