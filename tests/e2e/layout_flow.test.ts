// The window's own layout under a user's hand: a tab strip with more tabs than it can show takes
// a click anywhere on a tab and reaches the hidden ones, the settings sections switch after a
// long scroll with their content in sight and the dialog at one height, and the toolbar keeps to
// one row beside the open assistant.
import { By, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

let page: Page;

const flow = useFlow({ screenshots: 'layout-flow' }, async () => {
  page = flow.page;
  await page.startEmpty();
  await page.driver.manage().window().setRect({ width: 1280, height: 860 });
});

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const rectOf = (element: WebElement) => page.driver.executeScript<Rect>('return arguments[0].getBoundingClientRect().toJSON()', element);

/**
 * Points over the visible part of every tab, in its upper, middle and lower band, where the
 * topmost element is not that tab or a part of it: a point that does not take the tab's click.
 */
function pointsNotTakenByTabs(): Promise<string[]> {
  return page.driver.executeScript<string[]>(`
    const strip = document.querySelector('[data-testid="tab-strip"]').getBoundingClientRect();
    const lost = [];
    document.querySelectorAll('[data-testid="session-tab"]').forEach((tab, index) => {
      const box = tab.getBoundingClientRect();
      const left = Math.max(box.left, strip.left) + 2, right = Math.min(box.right, strip.right) - 2;
      if (right - left < 4) return;
      for (const x of [left, (left + right) / 2, right]) {
        for (const share of [0.2, 0.5, 0.85]) {
          const y = box.top + box.height * share;
          const hit = document.elementFromPoint(x, y);
          if (!hit || !tab.contains(hit)) lost.push('tab ' + (index + 1) + ' at ' + Math.round(x) + ',' + Math.round(y) + ': ' + (hit ? hit.tagName + '.' + hit.className : 'nothing'));
        }
      }
    });
    return lost;`);
}

const stripWidths = () =>
  page.driver.executeScript<{ scrollWidth: number; clientWidth: number; scrollLeft: number }>(
    `const s = document.querySelector('[data-testid="tab-strip"]'); return { scrollWidth: s.scrollWidth, clientWidth: s.clientWidth, scrollLeft: s.scrollLeft };`,
  );

const selected = async (tab: WebElement) => (await tab.getAttribute('aria-selected')) === 'true';

describe('a tab strip wider than the window', () => {
  let tabs: WebElement[] = [];

  it('fills the strip with local shells until tabs lie beyond its edge', async () => {
    const newLocal = By.css('button[aria-label="New local terminal"]');
    for (let opened = 1; opened <= 24; opened++) {
      await page.clickEnabled(newLocal);
      await page.driver.wait(async () => (await page.count(testId('session-tab'))) === opened, WAIT_MS, `${opened} tabs`);
      const { scrollWidth, clientWidth } = await stripWidths();
      // Two tabs more than fit, so tabs hide on the left once the strip follows the last one.
      if (scrollWidth > clientWidth + 300) break;
    }
    const { scrollWidth, clientWidth } = await stripWidths();
    expect(scrollWidth).toBeGreaterThan(clientWidth);
    tabs = await page.driver.findElements(byTestId('session-tab'));
    // The newest tab is active and in sight.
    expect(await selected(tabs.at(-1)!)).toBe(true);
    await page.screenshot('01-strip-overflowing');
  });

  it('gives every visible part of every tab its click', async () => {
    expect(await pointsNotTakenByTabs()).toEqual([]);
  });

  it('activates a tab clicked in the lower half of its middle', async () => {
    const strip = await rectOf(await page.waitFor(byTestId('tab-strip')));
    const visible: WebElement[] = [];
    for (const tab of tabs) {
      const box = await rectOf(tab);
      if (box.left >= strip.left && box.left + box.width <= strip.left + strip.width) visible.push(tab);
    }
    const target = visible[0]!;
    expect(await selected(target)).toBe(false);
    const box = await rectOf(target);
    // Offsets are from the element's centre: a quarter of its height below the middle.
    await page.driver.actions().move({ origin: target, x: 0, y: Math.floor(box.height / 4) }).click().perform();
    await page.driver.wait(() => selected(target), WAIT_MS, 'the clicked tab active');
    await page.screenshot('02-strip-tab-clicked');
  });

  it('reaches the first tab with the scroll button and takes its click', async () => {
    const left = await page.waitFor(By.css('button[aria-label="Scroll tabs left"]'));
    expect(await left.isEnabled()).toBe(true);
    await page.driver.wait(
      async () => {
        if ((await stripWidths()).scrollLeft <= 1) return true;
        try {
          if (await left.isEnabled()) await left.click();
        } catch {
          // A click while the strip still glides from the last one may miss; the next try clicks again.
        }
        await page.driver.sleep(300);
        return false;
      },
      WAIT_MS,
      'the strip scrolled to its start',
    );
    await page.driver.wait(async () => !(await left.isEnabled()), WAIT_MS, 'Scroll tabs left disabled at the start');
    const first = tabs[0]!;
    const box = await rectOf(first);
    const strip = await rectOf(await page.waitFor(byTestId('tab-strip')));
    expect(box.left).toBeGreaterThanOrEqual(strip.left - 1);
    expect(await pointsNotTakenByTabs()).toEqual([]);
    await page.driver.actions().move({ origin: first, x: 0, y: Math.floor(box.height / 3) }).click().perform();
    await page.driver.wait(() => selected(first), WAIT_MS, 'the first tab active');
    await page.screenshot('03-strip-first-tab');
  });
});

describe('the settings sections after a long scroll', () => {
  const body = () => page.waitFor(By.css(`${testId('settings-dialog')} ${testId('dialog-body')}`));
  const bodyScroll = () =>
    page.driver.executeScript<{ top: number; height: number; scrollHeight: number }>(
      `const b = document.querySelector('[data-testid="settings-dialog"] [data-testid="dialog-body"]');
       return { top: b.scrollTop, height: b.clientHeight, scrollHeight: b.scrollHeight };`,
    );

  /** Whether the element lies inside the dialog body's visible box. */
  const inSight = async (element: WebElement) => {
    const box = await rectOf(element);
    const frame = await rectOf(await body());
    return box.height > 0 && box.top >= frame.top - 1 && box.top + box.height <= frame.top + frame.height + 1;
  };

  let dialogHeight = 0;

  /** The advanced part of the Korvelt AI section opened, which makes it the longest section. */
  const openAdvanced = async () => {
    const advanced = byText('button', 'Advanced AI settings');
    await page.clickUntil(advanced, async () => (await page.count(testId('mcp-servers'))) > 0, 'the advanced AI settings open');
  };

  const choose = async (section: string) =>
    (await page.waitFor(By.xpath(`//nav[@aria-label="Settings sections"]//button[normalize-space(.)=${JSON.stringify(section)}]`))).click();

  it('scrolls the Korvelt AI section, opened out, down to its end', async () => {
    const dialog = await page.openSettings('Korvelt AI', byText('button', 'Advanced AI settings'));
    await openAdvanced();
    dialogHeight = (await rectOf(dialog)).height;
    const { height, scrollHeight } = await bodyScroll();
    expect(scrollHeight).toBeGreaterThan(height * 2);
    await page.driver.executeScript('arguments[0].scrollTop = arguments[0].scrollHeight', await body());
    await page.driver.wait(async () => (await bodyScroll()).top > height, WAIT_MS, 'the body scrolled down');
    await page.screenshot('04-settings-ai-scrolled');
  });

  it.each([
    { section: 'Deploy', shows: 'Enable Korvelt Deploy' },
    { section: 'General', shows: 'Confirm before disconnect' },
    { section: 'Updates', shows: 'Check for updates' },
    { section: 'SSH', shows: 'Default port' },
  ])('shows $section from its top at the same height', async ({ section, shows }) => {
    // Each section right after the long one scrolled to its end.
    await choose('Korvelt AI');
    await openAdvanced();
    await page.driver.executeScript('arguments[0].scrollTop = arguments[0].scrollHeight', await body());
    await page.driver.wait(async () => (await bodyScroll()).top > 0, WAIT_MS, 'the Korvelt AI section scrolled down');
    await choose(section);
    const shown = await page.waitFor(By.xpath(`//*[@data-testid="settings-dialog"]//*[self::label or self::button or self::span][normalize-space(.)=${JSON.stringify(shows)}]`));
    await page.driver.wait(() => inSight(shown), WAIT_MS, `${shows} in sight`);
    expect((await bodyScroll()).top).toBe(0);
    expect((await rectOf(await page.waitFor(byTestId('settings-dialog')))).height).toBeCloseTo(dialogHeight, 0);
    await page.screenshot(`05-settings-${section.toLowerCase()}`);
  });
});

describe('the toolbar beside the open assistant', () => {
  it('switches the assistant on, so the toolbar carries its quick command as well', async () => {
    await page.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'echo' } });
    // A connected tab of its own when the strip's flow did not run before.
    if ((await page.count(testId('session-tab'))) === 0) {
      await page.clickEnabled(By.css('button[aria-label="New local terminal"]'));
      await page.waitFor(byTestId('disconnect'));
    }
  });

  it.each([
    { panel: 'at its usual width', stored: '380' },
    { panel: 'at its widest', stored: '4000' },
  ])('keeps the toolbar of a connected tab on one row, each button whole, with the assistant open $panel at 1280 pixels', async ({ panel, stored }) => {
    await page.inPage(`localStorage.setItem('korvelt.aiPanelWidth.v1', ${JSON.stringify(stored)})`);
    await page.reload();
    await (await page.waitFor(byTestId('session-tab'))).click();
    await page.waitFor(byTestId('disconnect'));
    if ((await page.count(testId('assistant-panel'))) === 0) await (await page.waitFor(By.css('button[aria-label="Toggle Korvelt AI"]'))).click();
    await page.waitFor(byTestId('assistant-panel'));
    expect((await page.driver.manage().window().getRect()).width).toBe(1280);
    await page.waitFor(By.xpath('//*[@data-testid="tab-actions"]//button[contains(normalize-space(.), "Quick command")]'));
    await page.screenshot(`06-toolbar-with-assistant-${panel.replace(/\W+/g, '-')}`);
    const toolbar = await page.toolbarLayout();
    expect(toolbar.faults).toEqual([]);
    expect(toolbar.rows).toBe(1);
    expect(toolbar.height).toBeLessThanOrEqual(48);
    expect(await (await page.waitFor(byTestId('disconnect'))).getAttribute('title')).toBe('Disconnect');
  });
});
