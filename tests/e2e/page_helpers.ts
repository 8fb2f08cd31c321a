// What the flows do to the real window: find, wait, type, photograph, and the first steps every
// flow against the loopback sshd shares (a key, a saved host, a trusted connection).
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key, until, type WebElement } from 'selenium-webdriver';
import { afterEach } from 'vitest';
import type { LoopbackSshd } from './loopback_sshd';
import { WAIT_MS, type ShellSession } from './shell_driver';

export { WAIT_MS };

export const testId = (id: string) => `[data-testid="${id}"]`;
export const byTestId = (id: string) => By.css(testId(id));
export const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
/** The same, looked for only inside the element it is asked of. */
export const byTextWithin = (tag: string, text: string) => By.xpath(`.//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);

/** How long one try of a repeated action is given to show before the action is made again. */
const RETRY_MS = 3_000;

export function screenshotDir(flow: string): string {
  return join(process.env.KORVELT_E2E_OUTPUT_DIR ?? join(tmpdir(), 'korvelt-e2e-screenshots'), flow);
}

export class Page {
  constructor(
    readonly shell: ShellSession,
    private readonly shots: string,
  ) {}

  get driver() {
    return this.shell.driver;
  }

  /** Runs an expression in the page and hands back what its promise resolves with. */
  async inPage<T>(expression: string): Promise<T> {
    const outcome = (await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => ${expression})
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`,
    )) as { ok: boolean; value?: T; error?: string };
    if (!outcome.ok) throw new Error(`in page: ${outcome.error}`);
    return outcome.value as T;
  }

  invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.inPage<T>(`window.korvelt.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
  }

  async screenshot(name: string): Promise<void> {
    // The picture is the last painted frame: let the page paint what it holds now.
    await this.inPage('new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)))');
    await this.driver.sleep(300);
    mkdirSync(this.shots, { recursive: true });
    writeFileSync(join(this.shots, `${name}.png`), await this.driver.takeScreenshot(), 'base64');
  }

  waitFor(locator: By, timeout = WAIT_MS): Promise<WebElement> {
    return this.driver.wait(until.elementLocated(locator), timeout);
  }

  /** Counted in the page, so an element on its way out cannot go stale in our hands. */
  count(selector: string): Promise<number> {
    return this.driver.executeScript<number>('return document.querySelectorAll(arguments[0]).length', selector);
  }

  text(selector: string): Promise<string> {
    return this.driver.executeScript<string>('return document.querySelector(arguments[0])?.textContent ?? ""', selector);
  }

  async waitForText(selector: string, expected: string, timeout = WAIT_MS): Promise<void> {
    await this.driver.wait(async () => (await this.text(selector)).includes(expected), timeout, `"${expected}" in ${selector}`);
  }

  /**
   * Replaces what the field holds with `text` by keystrokes, so the page sees the field emptied
   * (a WebDriver clear() is not seen by React, and a re-render puts the old value back before the
   * typing). Typed again while the field shows something else; a field that rewrites what is
   * typed keeps its own value after the last try.
   */
  async type(element: WebElement, text: string, submit = false): Promise<void> {
    for (let attempt = 0; attempt < 3; attempt++) {
      await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      await element.sendKeys(text);
      if ((await element.getAttribute('value')) === text) break;
    }
    if (submit) await element.sendKeys(Key.ENTER);
  }

  /** Clicks the control once the page has enabled it: a click on a disabled one is lost. */
  async clickEnabled(locator: By): Promise<void> {
    const control = await this.waitFor(locator);
    await this.driver.wait(until.elementIsEnabled(control), WAIT_MS, `${locator} enabled`);
    await control.click();
  }

  /** Holds once `condition` does, or hands back false after `timeout`. */
  async holdsWithin(condition: () => Promise<boolean>, timeout: number): Promise<boolean> {
    return this.driver.wait(condition, timeout).then(
      () => true,
      () => false,
    );
  }

  /**
   * Clicks what `locator` finds until `done` holds: a click that lands while the page animates a
   * dialog in or re-renders a list is lost, and a person then clicks again. Only for clicks that
   * may be repeated; a disabled control is left alone while the page works on the last click.
   */
  async clickUntil(locator: By, done: () => Promise<boolean>, what: string, timeout = WAIT_MS): Promise<void> {
    await this.driver.wait(
      async () => {
        if (await done()) return true;
        try {
          const control = await this.driver.findElement(locator);
          if (await control.isEnabled()) await control.click();
        } catch {
          // Gone or drawn anew: the next try looks again.
        }
        return this.holdsWithin(done, RETRY_MS);
      },
      timeout,
      what,
    );
  }

  /**
   * Opens the settings and chooses `section` until what `shown` selects is there: a click while
   * the dialog is still opening can go astray.
   */
  async openSettings(section: string, shown: By): Promise<WebElement> {
    // Opened once: a second click on the way in would land on the opening dialog's backdrop.
    await (await this.waitFor(By.css('button[aria-label="Open settings"]'))).click();
    await this.waitFor(byTestId('settings-dialog'));
    const sectionButton = By.xpath(`//*[@data-testid="settings-dialog"]//button[normalize-space(.)=${JSON.stringify(section)}]`);
    await this.clickUntil(sectionButton, async () => (await this.driver.findElements(shown)).length > 0, `the ${section} settings`);
    return this.waitFor(byTestId('settings-dialog'));
  }

  /** The assistant panel's message box. */
  composer(): Promise<WebElement> {
    return this.waitFor(By.css('textarea[aria-label="Message Korvelt AI"]'));
  }

  /** Types the lines into the composer with Shift+Enter between them, as a person writes several lines, and sends. */
  async sendLines(lines: string[]): Promise<void> {
    const box = await this.composer();
    for (const [i, line] of lines.entries()) {
      if (i > 0) await this.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
      await box.sendKeys(line);
    }
    await box.sendKeys(Key.ENTER);
  }

  async reload(): Promise<void> {
    await this.driver.navigate().refresh();
    await this.waitFor(byTestId('health-text'));
  }

  async tabOf(label: string): Promise<WebElement> {
    return this.waitFor(
      By.xpath(`//*[@data-testid="session-tab"][.//*[@data-testid="session-tab-label" and normalize-space(.)=${JSON.stringify(label)}]]`),
    );
  }

  /** An empty window with the welcome dialog already seen. */
  async startEmpty(): Promise<void> {
    await this.driver.wait(async () => (await this.text(testId('health-text'))) === 'Desktop bridge is ready.', WAIT_MS, 'the desktop bridge');
    await this.inPage(`(localStorage.clear(), localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}'))`);
    await this.reload();
  }

  /**
   * A key the sshd trusts and a saved host that logs in with it, connected from the sidebar
   * with its host key trusted, so SFTP and forwards find it in the known hosts.
   */
  /**
   * The active tab's toolbar as a person sees it: how many rows its buttons take, its height, and
   * every button that is cut (narrower than its content, outside the work area, its ends covered
   * by something else such as the assistant column) or drawn as a bare icon without its name as a hint.
   */
  toolbarLayout(): Promise<{ rows: number; height: number; folded: string[]; faults: string[] }> {
    return this.driver.executeScript(`
      const bar = document.querySelector('[data-testid="tab-toolbar"]');
      const area = document.getElementById('workspace').getBoundingClientRect();
      const faults = [], folded = [], tops = [];
      bar.querySelectorAll('button').forEach((button) => {
        const name = button.getAttribute('aria-label') || button.textContent.trim();
        const box = button.getBoundingClientRect();
        if (!tops.some((top) => Math.abs(top - box.top) < 4)) tops.push(box.top);
        if (button.scrollWidth > button.clientWidth + 1) faults.push(name + ': content ' + button.scrollWidth + ' in ' + button.clientWidth);
        if (box.left < area.left - 1 || box.right > area.right + 1) faults.push(name + ': outside the work area');
        for (const x of [box.left + 3, box.right - 3]) {
          const hit = document.elementFromPoint(x, box.top + box.height / 2);
          if (!hit || !button.contains(hit)) faults.push(name + ': covered at ' + Math.round(x) + ' by ' + (hit ? hit.tagName : 'nothing'));
        }
        const label = button.querySelector('[data-fold]');
        if (label?.dataset.folded === 'true') {
          folded.push(name);
          if (!button.title) faults.push(name + ': an icon without its name as a hint');
        } else if (label && label.scrollWidth > label.clientWidth + 1) faults.push(name + ': its name cut');
      });
      return { rows: tops.length, height: Math.round(bar.getBoundingClientRect().height), folded, faults };`);
  }

  /** An empty start whose assistant is on and answers through the offline echo provider. */
  async startWithEchoAssistant(): Promise<void> {
    await this.startEmpty();
    // The assistant starts switched off; its settings screen has flows of its own.
    await this.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'echo' } });
    await this.reload();
  }

  /** A key the sshd trusts and a saved host that logs in with it, shown after a reload. */
  async saveLoopbackHost(sshd: LoopbackSshd, label: string): Promise<{ id: string }> {
    const key = await this.invoke<{ id: string }>('keys_create', { input: { name: `${label}-key` } });
    sshd.authorizeKey(await this.invoke<string>('keys_public_key', { id: key.id }));
    const host = await this.invoke<{ id: string }>('hosts_create', {
      input: { label, address: '127.0.0.1', port: sshd.port, username: sshd.user, groupId: null, tags: [], notes: null, authMethod: 'key', keyId: key.id, color: null, proxyJumpHostId: null },
    });
    await this.reload();
    return host;
  }

  async connectLoopbackHost(sshd: LoopbackSshd, label: string): Promise<{ hostId: string }> {
    const host = await this.saveLoopbackHost(sshd, label);
    await (await this.waitFor(byTestId('host-row'))).click();
    await this.waitFor(byTestId('host-key-dialog'));
    const trust = By.xpath(`//*[@data-testid="host-key-dialog"]//button[normalize-space(.)="Trust & connect"]`);
    await this.clickUntil(trust, async () => (await this.count(testId('host-key-dialog'))) === 0, 'the host key trusted');
    await this.driver.wait(async () => (await (await this.tabOf(label)).getAttribute('data-status')) === 'connected', WAIT_MS, `${label} connected`);
    return { hostId: host.id };
  }
}

/** Photographs the window after every failed step of the flow, beside the flow's own pictures. */
export function keepFailureScreenshots(page: () => Page | undefined): void {
  afterEach(async (context) => {
    if (context.task.result?.state !== 'fail') return;
    await page()?.screenshot(`failed-${context.task.name.replace(/\W+/g, '-')}`).catch(() => undefined);
  });
}
