// The forwards tab of a connected host: a local rule made in its form (after a port out of range
// and a missing name, and with ports typed into the new rule's fields as a person types them), started, carrying bytes to an echo server through the loopback sshd,
// stopped, found again after a reload, and listed in the settings dialog; a rule on a port already
// taken fails in the error tone, and its failed tunnel goes when the rule is deleted. The SSH
// tab's toolbar, with every button it can carry, keeps to one row beside the open assistant.
import { connect, createServer, type Server } from 'node:net';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, byTextWithin, testId, WAIT_MS, type Page } from './page_helpers';
import { freePort } from './shell_driver';

const HOST_LABEL = 'tunnel-box';

let page: Page;
let echo: Server;
let echoPort = 0;
let listenPort = 0;

const flow = useFlow({ screenshots: 'forwards-flow', sshd: true }, async () => {
  page = flow.page;
  echo = createServer((socket) => socket.pipe(socket));
  flow.onEnd(() => echo.close());
  await new Promise<void>((resolve) => echo.listen(0, '127.0.0.1', resolve));
  const address = echo.address();
  echoPort = typeof address === 'object' && address ? address.port : 0;
  listenPort = await freePort();
});


/** Sends `text` through the tunnel and hands back what came back, or the connection's failure. */
function roundTrip(text: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = connect(listenPort, '127.0.0.1');
    let received = '';
    socket.once('connect', () => socket.write(text));
    socket.on('data', (chunk) => {
      received += chunk.toString();
      if (received.length >= text.length) {
        socket.end();
        resolve(received);
      }
    });
    socket.once('error', reject);
    socket.once('close', () => reject(new Error(`closed after "${received}"`)));
  });
}

const message = () => page.text(testId('forwards-message'));

async function field(id: string) {
  return page.waitFor(By.id(id));
}

describe('the port forwards view', () => {
  it('opens from a connected SSH tab with no rules yet', async () => {
    await page.startEmpty();
    // The assistant on, so the SSH tab's toolbar carries every button it can have.
    await page.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'echo' } });
    await page.connectLoopbackHost(flow.sshd, HOST_LABEL);
    await (await page.waitFor(byText('button', 'Port forwards'))).click();
    await page.waitFor(byTestId('forwards-view'));
    await page.waitForText(testId('forwards-view'), 'No saved rules for this host yet.');
    await page.screenshot('01-empty');
  });

  it("keeps the SSH tab's full toolbar on one row at 1280 pixels with the assistant open", async () => {
    const before = await page.driver.manage().window().getRect();
    await (await page.tabOf(HOST_LABEL)).click();
    await page.waitFor(byTestId('disconnect'));
    await page.driver.manage().window().setRect({ width: 1280, height: 860 });
    await (await page.waitFor(By.css('button[aria-label="Toggle Korvelt AI"]'))).click();
    await page.waitFor(byTestId('assistant-panel'));
    await page.waitFor(By.xpath('//*[@data-testid="tab-actions"]//button[contains(normalize-space(.), "Quick command")]'));
    await page.driver.wait(async () => (await page.toolbarLayout()).rows === 1, WAIT_MS, 'the toolbar on one row');
    await page.screenshot('01b-ssh-toolbar-with-assistant-1280');
    const toolbar = await page.toolbarLayout();
    expect(toolbar.faults).toEqual([]);
    expect(toolbar.height).toBeLessThanOrEqual(48);
    expect(await page.count(`${testId('tab-actions')} button`)).toBe(5);

    await (await page.waitFor(By.css('button[aria-label="Toggle Korvelt AI"]'))).click();
    await page.driver.wait(async () => (await page.count(testId('assistant-panel'))) === 0, WAIT_MS, 'the assistant closed');
    await page.driver.manage().window().setRect({ width: before.width, height: before.height });
    await (await page.tabOf(`${HOST_LABEL} (Forwards)`)).click();
    await page.waitFor(byTestId('forwards-view'));
  });

  it('says a port out of range under its field and asks for a name before saving', async () => {
    const bindPort = await field('forward-bind-port');
    expect(await bindPort.getAttribute('value')).toBe('');
    await bindPort.click();
    await bindPort.sendKeys('70000');
    await (await field('forward-label')).click();
    expect(await bindPort.getAttribute('value')).toBe('70000');
    await page.waitForText('#forward-bind-port-message', 'Port must be at most 65535.');
    await (await page.waitFor(byText('button', 'Add forward'))).click();
    await page.waitForText(testId('forwards-message'), 'Enter a name for this tunnel.');
    await page.screenshot('02-bad-input');
  });

  it('saves a local rule with the ports as they were typed', async () => {
    await page.type(await field('forward-label'), 'echo');
    await page.type(await field('forward-bind-port'), String(listenPort));
    await page.type(await field('forward-target-host'), '127.0.0.1');
    // A click into the new rule's empty field and the digits, nothing else: what shows is what is saved.
    const targetPort = await field('forward-target-port');
    await targetPort.click();
    await targetPort.sendKeys(String(echoPort));
    expect(await targetPort.getAttribute('value')).toBe(String(echoPort));
    expect(await page.count('#forward-bind-port-message, #forward-target-port-message')).toBe(0);
    await (await field('forward-enabled')).click();
    await page.screenshot('02b-typed-ports');
    await (await page.waitFor(byText('button', 'Add forward'))).click();
    await page.waitForText(testId('forwards-message'), 'Port forward rule saved.');
    const row = await page.waitFor(byTestId('rule-row'));
    expect(await row.getAttribute('textContent')).toContain(`This computer 127.0.0.1:${listenPort} → server 127.0.0.1:${echoPort} · disabled`);
    const rules = await page.invoke<Array<{ label: string; bindPort: number; enabled: boolean }>>('port_forwards_list', { hostId: null });
    expect(rules).toEqual([expect.objectContaining({ label: 'echo', bindPort: listenPort, targetPort: echoPort, enabled: false })]);
    expect(await (await field('forward-target-port')).getAttribute('value')).toBe('');
  });

  it('starts the tunnel and carries bytes both ways through it', async () => {
    await (await (await page.waitFor(byTestId('rule-row'))).findElement(byTextWithin('button', 'Start'))).click();
    await page.driver.wait(async () => ['Tunnel is listening.', 'Start requested. The row updates when the session applies it.'].includes(await message()), WAIT_MS);
    await page.driver.wait(async () => (await page.count(testId('tunnel-row'))) === 1, WAIT_MS);
    // The row may show before the listener takes connections.
    const echoed = () => roundTrip('through the tunnel').catch(() => '');
    await page.driver.wait(async () => (await echoed()) === 'through the tunnel', WAIT_MS, 'bytes through the tunnel');
    await page.screenshot('03-listening');
  });

  it('stops the tunnel, after which nothing listens on its port', async () => {
    await (await (await page.waitFor(byTestId('tunnel-row'))).findElement(byTextWithin('button', 'Stop'))).click();
    await page.waitForText(testId('forwards-message'), 'Tunnel stopped.');
    await page.waitForText(testId('rule-tunnel-status'), 'stopped');
    await expect(roundTrip('nobody')).rejects.toThrow(/ECONNREFUSED/);
  });

  it('finds the tab after a reload, still linked to its session and live', async () => {
    await page.reload();
    await (await page.tabOf(`${HOST_LABEL} (Forwards)`)).click();
    // The tab finds the session it was opened from again: Start is offered, no hint shown.
    await page.waitFor(By.xpath('//*[@data-testid="rule-row"]//button[normalize-space(.)="Start"]'));
    await page.driver.wait(async () => (await page.text(testId('forwards-live-hint'))) === '', WAIT_MS, 'the panel live after the reload');
    expect(await page.text(testId('tab-banner'))).toBe(`SSH port forwards — ${HOST_LABEL}`);
    await page.screenshot('04-after-reload');
    const terminal = await page.tabOf(HOST_LABEL);
    await terminal.click();
    await page.driver.wait(async () => (await terminal.getAttribute('data-status')) === 'connected', WAIT_MS);
    await (await page.waitFor(byText('button', 'Port forwards'))).click();
    await page.waitFor(By.xpath('//*[@data-testid="rule-row"]//button[normalize-space(.)="Start"]'));
    await page.driver.wait(async () => (await page.text(testId('forwards-live-hint'))) === '', WAIT_MS, 'the panel live');
  });

  it('lists the rule in the settings dialog too', async () => {
    await page.openSettings('SSH', byTestId('forward-rules-panel'));
    await page.waitForText(testId('forward-rules-panel'), `This computer 127.0.0.1:${listenPort} → server 127.0.0.1:${echoPort} · disabled`);
    await page.screenshot('05-settings-rules');
  });

  it('says a port already taken in the error tone, and the failed tunnel goes with its rule', async () => {
    await page.driver.actions().sendKeys(Key.ESCAPE).perform();
    await page.driver.wait(async () => (await page.count(testId('settings-dialog'))) === 0, WAIT_MS, 'the settings closed');
    await (await page.tabOf(`${HOST_LABEL} (Forwards)`)).click();
    // The echo server holds its port: a tunnel listening there cannot bind.
    await page.type(await field('forward-label'), 'taken');
    await page.type(await field('forward-bind-port'), String(echoPort));
    await page.type(await field('forward-target-port'), String(echoPort));
    await (await page.waitFor(byText('button', 'Add forward'))).click();
    await page.waitForText(testId('forwards-message'), 'Port forward rule saved.');
    const taken = By.xpath('//*[@data-testid="rule-row"][.//*[normalize-space(.)="taken"]]');
    await page.clickEnabled(By.xpath('//*[@data-testid="rule-row"][.//*[normalize-space(.)="taken"]]//button[normalize-space(.)="Start"]'));
    const failure = `${testId('forwards-message')}[role="alert"]`;
    await page.driver.wait(async () => (await page.count(failure)) === 1, WAIT_MS, 'the failed start as an error');
    expect(await page.text(failure)).toMatch(/in use|did not start/i);
    expect(await (await page.waitFor(By.css(failure))).getAttribute('class')).toContain('text-danger');
    await page.driver.wait(async () => (await page.count(testId('tunnel-row'))) === 1, WAIT_MS, 'the failed tunnel listed');
    await page.screenshot('06-port-taken');

    await (await page.waitFor(taken)).findElement(By.css('button[aria-label="Delete taken"]')).click();
    await page.waitForText(testId('forwards-message'), 'Port forward removed.');
    await page.driver.wait(async () => (await page.count(testId('tunnel-row'))) === 0, WAIT_MS, 'the failed tunnel gone with its rule');
    await page.screenshot('07-rule-deleted');
  });
});
