// The Korvelt AI section of the settings in the real window: the assistant switched on with
// the echo provider, a self-hosted server of this test on 127.0.0.1 listed, tested and given
// a bearer token, an OpenAI key stored and tested against another loopback server, a context
// budget below the floor saved as 4000, every choice found again after a reopen and a reload,
// an echo answer in the assistant panel, and the approved plan in the audit log. Keys go to
// the Secret Service, so this runs inside a private one; every provider address is loopback.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { By, Key, until, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { LoopbackHttpServer } from './loopback_http';
import { byTestId, byText, byTextWithin, testId, WAIT_MS, type Page } from './page_helpers';
import { freePort } from './shell_driver';

/** Serves GET /v1/models with the given ids and remembers each request's path and bearer token. */
class LoopbackModels extends LoopbackHttpServer {
  readonly requests: Array<{ path: string; authorization: string | undefined }> = [];

  constructor(private readonly ids: string[]) {
    super();
  }

  protected answer(request: IncomingMessage, response: ServerResponse): void {
    this.requests.push({ path: request.url ?? '', authorization: request.headers.authorization });
    if (request.method !== 'GET' || request.url !== '/v1/models') {
      response.writeHead(404, { 'content-type': 'application/json' });
      response.end('{"error":{"message":"not here"}}');
      return;
    }
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ object: 'list', data: this.ids.map((id) => ({ id, object: 'model' })) }));
  }
}

const selfHosted = new LoopbackModels(['qwen2.5:0.5b', 'llama3.2:1b']);
const openai = new LoopbackModels(['gpt-4o-mini', 'gpt-4o', 'text-embedding-3-small']);
const TOKEN = 'loopback-bearer-token';
let page: Page;

/** The providers this flow does not use point at a loopback port nobody listens on. */
async function providerBases(): Promise<Record<string, string>> {
  const nowhere = `http://127.0.0.1:${await freePort()}`;
  return {
    KORVELT_OPENAI_API_BASE: openai.base,
    KORVELT_ANTHROPIC_API_BASE: nowhere,
    KORVELT_OPENROUTER_API_BASE: nowhere,
    KORVELT_GEMINI_MODELS_BASE: nowhere,
  };
}

const flow = useFlow({ screenshots: 'ai-settings', servers: [selfHosted, openai], env: providerBases }, async () => {
  page = flow.page;
  await page.startEmpty();
});

const message = () => page.text(testId('ai-settings-message'));
const field = (id: string) => page.waitFor(By.id(id));
const value = async (id: string) => (await field(id)).getAttribute('value');

async function openAiSection(): Promise<void> {
  await page.openSettings('Korvelt AI', byTestId('ai-settings'));
}

async function openAdvanced(): Promise<void> {
  const heading = await page.waitFor(byText('button', 'Advanced AI settings'));
  if ((await heading.getAttribute('aria-expanded')) !== 'true') await heading.click();
  await page.waitFor(byTestId('ai-advanced'));
}

async function choose(id: string, option: string): Promise<void> {
  const select = await page.driver.wait(until.elementLocated(By.css(`#${id}:not([disabled])`)), WAIT_MS);
  await page.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', select);
  // A choice made while the page fills the list again is lost: choose until the select keeps it.
  await page.clickUntil(By.css(`#${id} option[value=${JSON.stringify(option)}]`), async () => (await select.getAttribute('value')) === option, `${option} chosen in ${id}`);
}

async function saveChanges(): Promise<void> {
  await (await page.waitFor(byText('button', 'Save changes'))).click();
  await page.driver.wait(async () => (await page.count(testId('settings-dialog'))) === 0, WAIT_MS, 'the dialog closes');
}

/** Inside the settings' scroll area a control may sit below the fold, where a person scrolls to it. */
async function click(control: WebElement): Promise<void> {
  await page.driver.wait(until.elementIsEnabled(control), WAIT_MS);
  await page.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', control);
  await control.click();
}

describe('the Korvelt AI settings', () => {
  it('lists and tests the self-hosted server at the base URL typed', async () => {
    await openAiSection();
    expect(await (await field('ai-enabled')).isSelected()).toBe(false);
    await page.screenshot('01-section');
    await (await field('ai-enabled')).click();
    await openAdvanced();
    await page.type(await field('ai-self-hosted-url'), `http://127.0.0.1:${selfHosted.port}/v1`);
    await click(await page.waitFor(byTestId('ai-self-hosted-model-refresh')));
    await page.driver.wait(async () => (await message()) === 'OpenAI-compatible: loaded 2 models.', WAIT_MS);
    await choose('ai-self-hosted-model', 'qwen2.5:0.5b');

    await click(await page.waitFor(byText('button', 'Test connection')));
    await page.driver.wait(async () => (await message()) === 'Self-hosted connection OK — 2 models.', WAIT_MS);
    // The test makes the server the default provider, with a model of its list.
    expect(await value('ai-provider')).toBe('openai_compatible');
    expect(await value('ai-self-hosted-model')).toBe('qwen2.5:0.5b');
    expect(selfHosted.requests.every((request) => request.path === '/v1/models')).toBe(true);
    await page.screenshot('02-self-hosted');
    // The Refresh beside Model lists the same server, and the line names it by its label.
    await click(await page.waitFor(byTestId('ai-model-refresh')));
    await page.driver.wait(async () => (await message()) === 'OpenAI-compatible: loaded 2 models.', WAIT_MS, 'the models listed from beside Model');
    await page.screenshot('02b-refresh-beside-model');
  });

  it('saves the echo provider, a budget below the floor as 4000, the overrides and the typed keys', async () => {
    await choose('ai-provider', 'echo');
    await choose('ai-model', 'echo');
    await page.type(await field('ai-context-budget'), '2500');
    await choose('ai-mode-model-fix', 'llama3.2:1b');
    await page.type(await page.waitFor(By.css('input[aria-label="openai API key"]')), 'sk-loopback-typed');
    await page.type(await field('ai-self-hosted-token'), TOKEN);
    await page.screenshot('03-before-save');
    const before = selfHosted.requests.length;
    await saveChanges();

    const status = await page.invoke<{ providersWithKeys: string[] }>('ai_status');
    expect(status.providersWithKeys).toContain('openai');
    // Each stored key was tested: with the OpenAI key at its server, with the token at the self-hosted one.
    expect(openai.requests.at(-1)).toEqual({ path: '/v1/models', authorization: 'Bearer sk-loopback-typed' });
    expect(selfHosted.requests.slice(before).at(-1)?.authorization).toBe(`Bearer ${TOKEN}`);
    const saved = await page.invoke<{ enabled: boolean; defaultProvider: string; config: Record<string, unknown> }>('ai_settings_get');
    expect(saved).toMatchObject({ enabled: true, defaultProvider: 'echo' });
    expect(saved.config).toMatchObject({ contextCharBudget: 4000, modeModels: { fix: 'llama3.2:1b' }, openaiCompatibleModel: 'qwen2.5:0.5b' });
  });

  async function expectSavedChoices(): Promise<void> {
    await openAiSection();
    await openAdvanced();
    expect(await (await field('ai-enabled')).isSelected()).toBe(true);
    expect(await value('ai-provider')).toBe('echo');
    expect(await value('ai-context-budget')).toBe('4000');
    expect(await value('ai-mode-model-fix')).toBe('llama3.2:1b');
    expect(await value('ai-self-hosted-url')).toBe(`http://127.0.0.1:${selfHosted.port}/v1`);
    expect(await value('ai-self-hosted-model')).toBe('qwen2.5:0.5b');
    // Keys are never shown again.
    expect(await (await page.waitFor(By.css('input[aria-label="openai API key"]'))).getAttribute('value')).toBe('');
    expect(await value('ai-self-hosted-token')).toBe('');
    expect(await page.text(testId('ai-key-card-openai'))).toContain('Key saved');
    expect(await page.text(testId('ai-key-card-anthropic'))).toContain('No key');
  }

  it('shows the saved choices when reopened, and again after a reload', async () => {
    await expectSavedChoices();
    await page.screenshot('04-reopened');
    await (await page.waitFor(byText('button', 'Cancel'))).click();
    await page.reload();
    await expectSavedChoices();
    await page.screenshot('05-after-reload');
    await (await page.waitFor(byText('button', 'Cancel'))).click();
  });

  it('answers with the echo provider in the assistant panel, and lists the approved plan in the audit log', async () => {
    await page.driver.findElement(By.css('button[aria-label="New local terminal"]')).click();
    const terminal = await page.waitFor(By.css('[role="group"][aria-label="Local terminal"]'));
    await terminal.click();
    await page.driver.findElement(By.css('button[aria-label="Toggle Korvelt AI"]')).click();
    await page.waitFor(By.css('[data-testid="assistant-panel"]'));
    await page.driver.findElement(byText('button', 'Fix')).click();
    const box = await page.waitFor(By.css('textarea[aria-label="Message Korvelt AI"]'));
    await box.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    for (const [i, line] of ['Please run', '```bash', 'echo audit-$((20+2))', '```'].entries()) {
      if (i > 0) await page.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.ENTER).keyUp(Key.SHIFT).perform();
      await box.sendKeys(line);
    }
    await box.sendKeys(Key.ENTER);

    const card = await page.waitFor(By.xpath('//*[@data-testid="plan-card"][.//*[@data-testid="plan-command" and normalize-space(.)="echo audit-$((20+2))"]]'), WAIT_MS);
    expect(await page.text('[data-testid="ai-message"][data-role="user"]')).toContain('Please run');
    expect(await page.count('[data-testid="ai-message"][data-role="assistant"]')).toBeGreaterThan(0);
    await card.findElement(byTextWithin('button', 'Approve & Run')).click();
    await page.waitFor(byText('p', 'Approved and ran on terminal'));
    await page.driver.wait(async () => (await page.count('[data-testid="ai-thinking"]')) === 0, WAIT_MS);
    await page.screenshot('06-echo-answer');

    await openAiSection();
    await openAdvanced();
    await page.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', await page.waitFor(byTestId('ai-audit-log')));
    await page.driver.wait(async () => (await page.text(testId('ai-audit-log'))).includes('echo audit-$((20+2))'), WAIT_MS);
    expect(await page.text(testId('ai-audit-entry'))).toMatch(/^(Executed|Approved)/);
    await page.screenshot('07-audit-log');
  });
});
