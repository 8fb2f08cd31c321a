// Toolkits in the Korvelt AI settings: a bundled catalog entry installed (and again after an
// unload), the sample toolkit loaded, a path without a manifest refused, and an unsigned toolkit
// folder written by the test previewed, loaded, its snippet found in the snippet manager, then
// unloaded with its snippet.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

const SNIPPET = 'Show the loopback marker';
const MANIFEST = {
  id: 'loopback-ops',
  name: 'Loopback ops',
  version: '0.1.0',
  author: 'Korvelt tests',
  permissions: { snippets: true },
  contributes: { snippets: [{ id: 'marker', name: SNIPPET, command: 'echo korvelt-toolkit-marker', tags: ['e2e'] }] },
};

let page: Page;
let dir = '';
let folder = '';

const flow = useFlow({ screenshots: 'toolkits-flow' }, () => {
  page = flow.page;
  dir = flow.scratch('korvelt-e2e-toolkits-');
  folder = join(dir, 'loopback ops');
  mkdirSync(folder);
  writeFileSync(join(folder, 'manifest.json'), JSON.stringify(MANIFEST, null, 2));
});

async function openToolkits(): Promise<WebElement> {
  const dialog = await page.openSettings('Korvelt AI', byText('button', 'Toolkits'));
  await (await page.waitFor(byText('button', 'Toolkits'))).click();
  await page.waitFor(byTestId('toolkit-marketplace'));
  return dialog;
}

async function closeSettings(dialog: WebElement): Promise<void> {
  await dialog.findElement(byText('button', 'Cancel')).click();
  await page.driver.wait(async () => (await page.count(testId('settings-dialog'))) === 0, WAIT_MS);
}

const catalogEntry = (name: string) =>
  page.waitFor(By.xpath(`//*[@data-testid="catalog-entry"][.//span[normalize-space(.)=${JSON.stringify(name)}]]`));

async function entryButton(name: string): Promise<WebElement> {
  return (await catalogEntry(name)).findElement(By.css('button'));
}

/** The settings body scrolls; a picture shows the part it is about. */
async function photograph(name: string, part: string): Promise<void> {
  await page.driver.executeScript(`document.querySelector(arguments[0])?.scrollIntoView({ block: 'start' })`, testId(part));
  await page.screenshot(name);
}

async function fillDirectory(path: string): Promise<void> {
  await page.type(await page.waitFor(By.id('toolkit-directory')), path);
}

async function snippetNames(): Promise<string[]> {
  await (await page.waitFor(By.css('button[aria-label="Manage snippets"]'))).click();
  await page.waitFor(byTestId('snippet-manager'));
  await page.waitFor(byTestId('snippet-row'));
  const names = await page.driver.executeScript<string[]>(
    `return [...document.querySelectorAll('[data-testid="snippet-row"] button[aria-label^="Run "]')].map((b) => b.getAttribute('aria-label').slice(4))`,
  );
  await page.driver.actions().sendKeys(Key.ESCAPE).perform();
  await page.driver.wait(async () => (await page.count(testId('snippet-manager'))) === 0, WAIT_MS);
  return names;
}

describe('toolkits in the settings', () => {
  it('lists the bundled catalog and installs an entry from it', async () => {
    await page.startEmpty();
    await openToolkits();
    await page.driver.wait(async () => (await page.count(testId('catalog-entry'))) === 3, WAIT_MS);
    await photograph('01-catalog', 'toolkit-marketplace');

    await (await entryButton('systemd services')).click();
    await page.waitForText(testId('marketplace-message'), 'Installed systemd services v1.0.0.');
    // The message comes first; the catalog and the list follow once they have been read again.
    const installed = await entryButton('systemd services');
    await page.driver.wait(async () => (await installed.getText()) === 'Installed', WAIT_MS, 'the entry marked installed');
    expect(await installed.isEnabled()).toBe(false);
    await page.waitForText(testId('local-toolkits'), 'systemd services v1.0.0');
    await photograph('02-installed', 'toolkit-marketplace');
  });

  it('loads the sample Linux toolkit', async () => {
    await (await page.waitFor(byText('button', 'Load sample Linux toolkit'))).click();
    await page.waitForText(testId('toolkit-message'), 'Loaded sample Linux essentials.');
    await page.driver.wait(async () => (await page.count(testId('installed-toolkit'))) === 2, WAIT_MS);
    expect(await page.text(testId('local-toolkits'))).toContain('6 snippets · 2 prompts · unsigned');
  });

  it('refuses a path that holds no toolkit', async () => {
    await fillDirectory(join(dir, 'missing'));
    await (await page.waitFor(byText('button', 'Preview manifest'))).click();
    await page.waitForText(testId('toolkit-message'), 'Invalid toolkit path.');
    expect(await page.count(testId('toolkit-preview'))).toBe(0);
    await photograph('03-invalid-path', 'local-toolkits');
  });

  it('previews and loads a toolkit folder, whose snippet joins the snippet list', async () => {
    await fillDirectory(folder);
    await (await page.waitFor(byText('button', 'Preview manifest'))).click();
    await page.waitFor(byTestId('toolkit-preview'));
    const preview = await page.text(testId('toolkit-preview'));
    expect(preview).toContain('Loopback ops v0.1.0 · Korvelt tests');
    expect(preview).toContain('Permissions: snippets=true prompts=false tools=false');
    expect(preview).toContain('Unsigned toolkit (allowed in OSS builds).');
    await photograph('04-preview', 'local-toolkits');

    await (await page.waitFor(byText('button', 'Load'))).click();
    await page.waitForText(testId('toolkit-message'), 'Loaded Loopback ops v0.1.0. Snippets use Plan Card rules.');
    expect(await page.count(testId('toolkit-preview'))).toBe(0);
    await photograph('05-loaded', 'local-toolkits');
    await closeSettings(await page.waitFor(byTestId('settings-dialog')));
    expect(await snippetNames()).toContain(SNIPPET);
  });

  it('unloads the folder toolkit, and its snippet goes with it', async () => {
    const dialog = await openToolkits();
    await (await page.waitFor(By.css('button[aria-label="Unload Loopback ops"]'))).click();
    await page.waitForText(testId('toolkit-message'), 'Toolkit unloaded.');
    // The message comes first; the list follows once it has been read again.
    await page.driver.wait(async () => !(await page.text(testId('local-toolkits'))).includes('Loopback ops'), WAIT_MS);
    await closeSettings(dialog);
    const names = await snippetNames();
    expect(names).not.toContain(SNIPPET);
    expect(names).toContain('Disk usage');
  });

  it('offers a catalog entry again once its toolkit is unloaded', async () => {
    await openToolkits();
    await (await page.waitFor(By.css('button[aria-label="Unload systemd services"]'))).click();
    await page.waitForText(testId('toolkit-message'), 'Toolkit unloaded.');
    const again = await entryButton('systemd services');
    await page.driver.wait(async () => (await again.getText()) === 'Install' && (await again.isEnabled()), WAIT_MS);
    await again.click();
    await page.waitForText(testId('marketplace-message'), 'Installed systemd services v1.0.0.');
    expect(await (await entryButton('systemd services')).getText()).toBe('Installed');
    await photograph('06-installed-again', 'toolkit-marketplace');
  });
});
