// The built program in a real window: the page comes from the korvelt:// scheme, its
// module scripts run under the content security policy, and commands answer through
// window.korvelt.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startShell, type ShellSession } from './shell_driver';

let shell: ShellSession;

beforeAll(async () => {
  shell = await startShell();
});

afterAll(async () => {
  await shell?.stop();
});

// Runs an async expression in the page and returns its settled outcome.
async function inPage<T>(expression: string): Promise<T> {
  return shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${expression})
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
  ) as Promise<T>;
}

describe('desktop shell', () => {
  it('serves the page from the application scheme', async () => {
    const url = await shell.driver.getCurrentUrl();
    expect(url).toBe('korvelt://localhost/');
    expect(await shell.driver.getTitle()).toBe('Korvelt Terminal');
  });

  it('runs the page modules, which reach the core at start', async () => {
    const text = (id: string) =>
      shell.driver.executeScript<string | null>(
        `return document.querySelector('[data-testid="${id}"]')?.textContent ?? null`,
      );
    await shell.driver.wait(async () => (await text('health-text')) === 'Desktop bridge is ready.', 30_000);
    expect(await text('build-label')).toContain('1.1.0');
  });

  it('answers build_info and health_check through window.korvelt.invoke', async () => {
    expect(await inPage("window.korvelt.invoke('build_info', {})")).toEqual({
      ok: true,
      value: { version: '1.1.0', desktopShell: true },
    });
    expect(await inPage("window.korvelt.invoke('health_check', {})")).toEqual({
      ok: true,
      value: 'Desktop bridge is ready.',
    });
  });

  it('rejects an unknown command with a plain text', async () => {
    const outcome = await inPage<{ ok: boolean; error: unknown }>("window.korvelt.invoke('Build_Info', {})");
    expect(outcome.ok).toBe(false);
    expect(typeof outcome.error).toBe('string');
  });

  it('holds the page to its content security policy, which refuses eval', async () => {
    const outcome = await inPage<{ ok: boolean; error: unknown }>(
      "Promise.resolve().then(() => eval('1 + 1')).catch((e) => Promise.reject(String(e)))",
    );
    expect(outcome.ok).toBe(false);
    expect(String(outcome.error)).toContain("script-src 'self'");
  });
});
