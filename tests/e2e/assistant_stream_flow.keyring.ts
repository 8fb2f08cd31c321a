// A streamed answer in the assistant panel: a provider server of this test on 127.0.0.1
// sends the first part of its answer and holds the rest until the page has shown that part;
// a second message that the provider refuses ends in an error and leaves the composer free.
// The provider key goes to the Secret Service, so this runs inside a private one.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { By, Key, until } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { LoopbackHttpServer } from './loopback_http';
import { WAIT_MS, type Page } from './page_helpers';

/** Answers chat completions as a stream; each answer waits for `release` after its first part. */
class LoopbackProvider extends LoopbackHttpServer {
  readonly bodies: unknown[] = [];
  private releaseHeld: () => void = () => {};
  refuseNext = false;

  release(): void {
    this.releaseHeld();
  }

  override stop(): void {
    this.releaseHeld();
    super.stop();
  }

  protected async answer(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let text = '';
    for await (const chunk of request) text += chunk;
    this.bodies.push(JSON.parse(text || '{}'));
    if (this.refuseNext) {
      this.refuseNext = false;
      response.writeHead(500, { 'content-type': 'application/json' });
      response.end('{"error":{"message":"upstream broke"}}');
      return;
    }
    const delta = (content: string) => `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`;
    response.writeHead(200, { 'content-type': 'text/event-stream' });
    response.write(delta('First part, '));
    await new Promise<void>((resolve) => (this.releaseHeld = resolve));
    response.write(delta('and the rest of the answer.'));
    response.end('data: [DONE]\n\n');
  }
}

let page: Page;
const provider = new LoopbackProvider();

const flow = useFlow({ screenshots: 'assistant-stream', servers: [provider], env: () => ({ KORVELT_OPENAI_API_BASE: provider.base }) }, async () => {
  page = flow.page;
  await page.startEmpty();
  // Key and provider are set as the settings screen sets them; that screen has flows of its own.
  await page.invoke('ai_provider_set_key', { provider: 'openai', apiKey: 'sk-loopback-test' });
  await page.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'openai' } });
  await page.reload();
});


const threadText = () => page.text('[data-testid="ai-thread"]');
const thinking = () => page.count('[data-testid="ai-thinking"]');

describe('a streamed answer', () => {
  it('shows each part as it arrives, then the whole answer', async () => {
    await page.driver.findElement(By.css('button[aria-label="Toggle Korvelt AI"]')).click();
    const box = await page.driver.wait(until.elementLocated(By.css('textarea[aria-label="Message Korvelt AI"]')), WAIT_MS);
    // Keys sent to the composer before the panel has enabled it are lost.
    await page.driver.wait(until.elementIsEnabled(box), WAIT_MS);
    await box.sendKeys('What is on this machine?', Key.ENTER);

    await page.driver.wait(async () => (await threadText()).includes('First part,'), WAIT_MS);
    expect(await threadText()).not.toContain('the rest of the answer');
    expect(await thinking()).toBe(1);
    await page.screenshot('01-streaming');

    provider.release();
    await page.driver.wait(async () => (await threadText()).includes('First part, and the rest of the answer.'), WAIT_MS);
    await page.driver.wait(async () => (await thinking()) === 0, WAIT_MS);
    expect(provider.bodies[0]).toMatchObject({ stream: true });
    await page.screenshot('02-streamed');
  });

  it('ends busy with the error when the provider refuses, and lets the user write again', async () => {
    provider.refuseNext = true;
    const box = await page.driver.findElement(By.css('textarea[aria-label="Message Korvelt AI"]'));
    await box.sendKeys('And now?', Key.ENTER);
    const alert = await page.driver.wait(until.elementLocated(By.css('[data-testid="ai-error"]')), WAIT_MS);
    expect((await alert.getText()).length).toBeGreaterThan(0);
    await page.driver.wait(async () => (await thinking()) === 0, WAIT_MS);
    await page.driver.wait(async () => box.isEnabled(), WAIT_MS);
    await page.screenshot('03-refused');
  });
});
