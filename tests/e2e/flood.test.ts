// A 20 MB flood in a real window: the terminal shows the line that follows it, and the page
// keeps answering commands all the while. How fast belongs to bench/window_flood.ts.
import { By, Key, until } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { WAIT_MS, type Page } from './page_helpers';

let page: Page;

const flow = useFlow({ screenshots: 'flood' }, async () => {
  page = flow.page;
  await page.startEmpty();
});

const screenText = () =>
  page.driver.executeScript<string>(
    `return [...document.querySelectorAll('[role="group"][aria-label="Local terminal"] .xterm-rows')].map((rows) => rows.textContent ?? '').join('\\n')`,
  );

// Resolves with whether build_info answered, while output keeps arriving.
const buildInfoAnswers = async () =>
  (await page.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.korvelt.invoke('build_info', {}).then((info) => done(info.version === '1.1.0'), () => done(false));`,
  )) as boolean;

describe('an output flood', () => {
  it('ends with its last line shown while the page keeps answering', async () => {
    await page.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    const terminal = await page.driver.wait(until.elementLocated(By.css('[role="group"][aria-label="Local terminal"]')), WAIT_MS);
    await page.driver.wait(async () => (await screenText()).trim() !== '', WAIT_MS);
    await terminal.click();
    await page.driver.actions().sendKeys('head -c 20000000 /dev/urandom | base64; echo flood-end-$((6*7))', Key.ENTER).perform();

    let answeredDuringFlood = 0;
    let shown = '';
    // Output that stops flowing never shows the last line: the wait fails with the screen it left.
    await page.driver
      .wait(
        async () => {
          if (await buildInfoAnswers()) answeredDuringFlood += 1;
          shown = await screenText();
          return shown.includes('flood-end-42');
        },
        2 * WAIT_MS,
        "the flood's last line",
        100,
      )
      .catch((error: Error) => {
        throw new Error(`${error.message}; the screen shows:\n${shown}`);
      });
    expect(answeredDuringFlood).toBeGreaterThan(0);
    // The prompt after it takes input again.
    await page.driver.actions().sendKeys('echo after-$((2+3))', Key.ENTER).perform();
    await page.driver.wait(async () => (await screenText()).includes('after-5'), WAIT_MS);
  });
});
