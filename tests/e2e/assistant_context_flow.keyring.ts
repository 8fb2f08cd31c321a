// What the assistant sends, seen by provider servers of this test on 127.0.0.1: a local
// terminal that exports a database password and prints a database URL with its password,
// asked about through a self-hosted server, leaves neither secret in the request nor in the
// database; the server gets the model set for it, the commands typed after the shell's
// prompt and the question once. The cloud bases
// point at a second capture server, which gets a request while local-only mode is off and
// nothing once it is on. The OpenAI key goes to the Secret Service, so this runs inside a
// private one.
import { readFileSync, existsSync } from 'node:fs';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { join } from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { LoopbackHttpServer } from './loopback_http';
import { WAIT_MS, type Page } from './page_helpers';

const DB_SECRET = 'hunter2secret';
const URL_SECRET = 'pw1234xyz';

/** Keeps every request and answers each with one chat completion, streamed when asked. */
class CaptureServer extends LoopbackHttpServer {
  readonly requests: { url: string; body: string }[] = [];

  constructor(private readonly reply: string) {
    super();
  }

  protected async answer(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let body = '';
    for await (const chunk of request) body += chunk;
    this.requests.push({ url: request.url ?? '', body });
    if ((JSON.parse(body || '{}') as { stream?: boolean }).stream) {
      response.writeHead(200, { 'content-type': 'text/event-stream' });
      response.end(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: this.reply } }] })}\n\ndata: [DONE]\n\n`);
      return;
    }
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content: this.reply } }] }));
  }
}

const selfHosted = new CaptureServer('Self-hosted answer.');
const cloud = new CaptureServer('Cloud answer.');
let page: Page;

const settings = (fields: Record<string, unknown>) =>
  page.invoke('ai_settings_update', {
    input: {
      enabled: true,
      previewContext: false,
      openaiCompatibleBaseUrl: `${selfHosted.base}/v1`,
      openaiCompatibleModel: 'llama3:8b',
      ...fields,
    },
  });

const cloudBases = () => ({
  KORVELT_OPENAI_API_BASE: cloud.base,
  KORVELT_ANTHROPIC_API_BASE: cloud.base,
  KORVELT_OPENROUTER_API_BASE: `${cloud.base}/api/v1`,
  KORVELT_GEMINI_MODELS_BASE: `${cloud.base}/v1beta/models`,
});

const flow = useFlow({ screenshots: 'assistant-context', servers: [selfHosted, cloud], env: cloudBases }, async () => {
  page = flow.page;
  await page.startEmpty();
  await page.invoke('ai_provider_set_key', { provider: 'openai', apiKey: 'sk-loopback-test' });
  await settings({ localOnly: false, defaultProvider: 'openai_compatible' });
  await page.reload();
});


const css = (selector: string) => By.css(selector);
const terminalText = () =>
  page.driver.executeScript<string>(
    'return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent).join("\\n")',
    '[role="group"][aria-label="Local terminal"] .xterm-rows',
  );
const threadText = () => page.text('[data-testid="ai-thread"]');

async function openPanel(): Promise<void> {
  if ((await page.count('[data-testid="assistant-panel"]')) === 0) await page.driver.findElement(css('button[aria-label="Toggle Korvelt AI"]')).click();
  const box = await page.waitFor(css('textarea[aria-label="Message Korvelt AI"]'));
  await page.driver.wait(until.elementIsEnabled(box), WAIT_MS);
}

async function ask(text: string): Promise<void> {
  const box = await page.waitFor(css('textarea[aria-label="Message Korvelt AI"]'));
  await page.driver.wait(until.elementIsEnabled(box), WAIT_MS);
  await box.sendKeys(text, Key.ENTER);
}

/** The database file and its write-ahead log, as bytes on disk. */
function storedBytes(): string {
  return ['korvelt.db', 'korvelt.db-wal']
    .map((name) => join(page.shell.dataDir, name))
    .filter((path) => existsSync(path))
    .map((path) => readFileSync(path).toString('latin1'))
    .join('');
}

describe('what the assistant sends', () => {
  it('keeps the secrets of a terminal out of the self-hosted request and the store', async () => {
    await page.driver.findElement(css('button[aria-label="New local terminal"]')).click();
    const terminal = await page.waitFor(css('[role="group"][aria-label="Local terminal"]'));
    await page.driver.wait(async () => (await terminalText()).trim() !== '', WAIT_MS);
    await terminal.click();
    await page.driver.actions().sendKeys(`export DB_PASSWORD=${DB_SECRET}`, Key.ENTER).perform();
    await page.driver.actions().sendKeys(`echo postgres://admin:${URL_SECRET}@db/app`, Key.ENTER).perform();
    await page.driver.wait(async () => (await terminalText()).includes(`admin:${URL_SECRET}@db/app`), WAIT_MS);

    await openPanel();
    await ask(`Why does DB_PASSWORD=${DB_SECRET} fail against postgres://admin:${URL_SECRET}@db/app?`);
    await page.driver.wait(async () => (await threadText()).includes('Self-hosted answer.'), WAIT_MS, 'the self-hosted answer');
    await page.screenshot('01-self-hosted-answer');

    expect(selfHosted.requests.length).toBe(1);
    const sent = selfHosted.requests[0]!;
    expect(sent.url).toBe('/v1/chat/completions');
    for (const secret of [DB_SECRET, URL_SECRET]) {
      expect(sent.body).not.toContain(secret);
      expect(storedBytes()).not.toContain(secret);
    }
    const body = JSON.parse(sent.body) as { model: string; messages: { content: string }[] };
    expect(body.model).toBe('llama3:8b');
    const prompt = body.messages[1]!.content;
    expect(prompt.split('User question:').length).toBe(2);
    expect(prompt).toContain('[redacted:');
    // The shell's prompt is recognised, so the commands typed after it are listed.
    expect(prompt).toContain('\nRecent commands (heuristic):\n');
    expect(prompt).toContain('- echo postgres://admin:[redacted:url_credentials]@db/app\n');
    expect(cloud.requests.length).toBe(0);
  });

  it('reaches a cloud provider only while local-only mode is off', async () => {
    await settings({ localOnly: false, defaultProvider: 'openai' });
    await page.reload();
    await openPanel();
    await ask('Which provider answers?');
    await page.driver.wait(async () => (await threadText()).includes('Cloud answer.'), WAIT_MS, 'the cloud answer');
    expect(cloud.requests.length).toBe(1);

    await settings({ localOnly: true, defaultProvider: 'openai' });
    await page.reload();
    await openPanel();
    await ask('And now?');
    const alert = await page.waitFor(css('[data-testid="ai-error"]'));
    await page.driver.wait(async () => (await alert.getText()).includes('Local-only mode is on'), WAIT_MS, 'the local-only refusal');
    await page.screenshot('02-local-only-refusal');
    expect(cloud.requests.length).toBe(1);
  });
});
