// A deploy as a person makes one: a host connected from the sidebar, its Deploy panel, a project
// linked in the profile editor (a wrong first try included), the plan built and approved, the
// run watched to its end over the loopback sshd, and the history found again after a reload.
// The project is a temporary git repository; the key lives in a private Secret Service.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, until, type WebElement } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startLoopbackSshd, type LoopbackSshd } from './loopback_sshd';
import { startShell, type ShellSession } from './shell_driver';

const HOST_LABEL = 'deploy-box';
const SCREENSHOT_DIR = join(process.env.KORVELT_E2E_OUTPUT_DIR ?? join(tmpdir(), 'korvelt-e2e-screenshots'), 'deploy-flow');

let shell: ShellSession;
let sshd: LoopbackSshd;
let work = '';
let project = '';
let remote = '';
let head = '';

function git(...args: string[]): string {
  const run = spawnSync('git', ['-C', project, ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`git ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

beforeAll(async () => {
  sshd = await startLoopbackSshd();
  shell = await startShell();
  work = mkdtempSync(join(tmpdir(), 'korvelt-e2e-deploy-'));
  chmodSync(work, 0o755);
  project = join(work, 'site');
  mkdirSync(project);
  writeFileSync(join(project, 'index.html'), '<h1>hello from the deploy flow</h1>\n');
  writeFileSync(join(project, '.env'), 'API_TOKEN=do-not-copy\n');
  writeFileSync(join(project, '.gitignore'), '.env\n');
  git('init', '-q', '-b', 'main');
  git('-c', 'user.name=E2E', '-c', 'user.email=e2e@localhost', 'add', '.');
  git('-c', 'user.name=E2E', '-c', 'user.email=e2e@localhost', 'commit', '-q', '-m', 'First page');
  head = git('rev-parse', 'HEAD');
  // The login user of the sshd may be a test account: it must be able to write here.
  remote = join(work, 'live');
  mkdirSync(remote);
  chmodSync(remote, 0o777);
});

afterAll(async () => {
  await shell?.stop();
  sshd?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function inPage<T>(expression: string): Promise<T> {
  const outcome = (await shell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     Promise.resolve().then(() => ${expression})
       .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: JSON.stringify(error) }));`,
  )) as { ok: boolean; value?: T; error?: string };
  if (!outcome.ok) throw new Error(`in page: ${outcome.error}`);
  return outcome.value as T;
}

async function screenshot(name: string): Promise<void> {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  writeFileSync(join(SCREENSHOT_DIR, `${name}.png`), await shell.driver.takeScreenshot(), 'base64');
}

const byText = (tag: string, text: string) => By.xpath(`//${tag}[normalize-space(.)=${JSON.stringify(text)}]`);
const byTestId = (id: string) => By.css(`[data-testid="${id}"]`);
const waitFor = (locator: By, timeout = 15_000): Promise<WebElement> => shell.driver.wait(until.elementLocated(locator), timeout);
const textOf = async (locator: By) => (await (await waitFor(locator)).getAttribute('textContent')) ?? '';

async function waitForText(locator: By, expected: string, timeout = 30_000): Promise<void> {
  await shell.driver.wait(async () => {
    const found = await shell.driver.findElements(locator);
    for (const element of found) if (((await element.getAttribute('textContent')) ?? '').includes(expected)) return true;
    return false;
  }, timeout);
}

async function typeInto(id: string, text: string): Promise<void> {
  const field = await waitFor(By.id(id));
  await field.clear();
  await field.sendKeys(text);
}

async function reloadPage(): Promise<void> {
  await shell.driver.navigate().refresh();
  await waitFor(byTestId('health-text'), 30_000);
}

describe('a deploy to the loopback server', () => {
  it('connects a saved host from the sidebar', async () => {
    await waitForText(byTestId('health-text'), 'Desktop bridge is ready.');
    const keyFile = join(work, 'id_ed25519');
    expect(spawnSync('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-C', 'deploy-e2e', '-f', keyFile]).status).toBe(0);
    // The key and the host are set up through the core; the flow under test is the deploy.
    const key = await inPage<{ id: string }>(
      `window.korvelt.invoke('keys_import', { input: { name: 'deploy-e2e', privateKey: ${JSON.stringify(readFileSync(keyFile, 'utf8'))} } })`,
    );
    sshd.authorizeKey(readFileSync(`${keyFile}.pub`, 'utf8'));
    const input = {
      label: HOST_LABEL, address: '127.0.0.1', port: sshd.port, username: sshd.user, groupId: null, tags: [], notes: null,
      authMethod: 'key', keyId: key.id, color: null, proxyJumpHostId: null,
    };
    await inPage(`window.korvelt.invoke('hosts_create', { input: ${JSON.stringify(input)} })`);
    await inPage(`(localStorage.clear(), localStorage.setItem('korvelt.onboarding.v1', '{"seen":true}'))`);
    await reloadPage();

    await (await waitFor(byTestId('host-row'))).click();
    const question = await waitFor(byTestId('host-key-dialog'), 20_000);
    await question.findElement(byText('button', 'Trust & connect')).click();
    await waitFor(By.css('[role="group"][aria-label="SSH terminal"]'), 20_000);
    await shell.driver.wait(async () => (await (await waitFor(byTestId('session-tab'))).getAttribute('data-status')) === 'connected', 20_000);
  });

  it('opens the Deploy panel of that host from the toolbar', async () => {
    await (await waitFor(By.css('button[title="Open Deploy panel"]'))).click();
    await waitForText(byTestId('deploy-view'), 'No projects linked yet');
    expect(await textOf(byTestId('deploy-view'))).toContain(`Link a local folder to ${HOST_LABEL} to start deploying.`);
    await screenshot('01-deploy-empty');
  });

  it('links the project in the editor after a first try without folders is refused', async () => {
    await (await waitFor(byText('button', `Link project to ${HOST_LABEL}`))).click();
    const editor = await waitFor(byTestId('deploy-profile-editor'));
    await typeInto('deploy-name', 'site');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await waitForText(byTestId('deploy-profile-editor'), 'Name, host, local path, and remote path are required.');
    await screenshot('02-editor-refused');

    await typeInto('deploy-local-path', project);
    await typeInto('deploy-remote-path', remote);
    await editor.findElement(byText('button', 'Build, restart, and excludes')).click();
    await typeInto('deploy-restart', `echo restarted-$((6*7)) | tee ${remote}/restarted.txt`);
    await screenshot('03-editor-filled');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await shell.driver.wait(async () => (await shell.driver.findElements(byTestId('deploy-profile-editor'))).length === 0, 10_000);
  });

  it('shows the local revision of the repository and a clean tree', async () => {
    await waitForText(byTestId('deploy-status'), head.slice(0, 8));
    const status = await textOf(byTestId('deploy-status'));
    expect(status).toContain('clean');
    expect(status).toContain('First page');
    expect(await textOf(byTestId('deploy-trust-line'))).toBe('.env excluded · development → approve whole plan');
    await screenshot('04-status');
  });

  it('builds the plan, runs it on approval and records the run', async () => {
    await (await waitFor(byText('button', 'Build plan'))).click();
    await waitFor(byTestId('deploy-step'));
    expect((await shell.driver.findElements(byTestId('deploy-step'))).length).toBe(2);
    await screenshot('05-plan');
    await (await waitFor(byText('button', 'Approve & Run'))).click();
    await waitFor(byTestId('deploy-live-run'));
    await screenshot('06-live-run');
    // A successful run leaves the screen; its record stays in the history.
    await waitForText(byTestId('deploy-history-row'), 'Succeeded', 60_000);
    expect(await textOf(byTestId('deploy-history-row'))).toContain('2 steps');
    expect(readFileSync(join(remote, 'index.html'), 'utf8')).toContain('hello from the deploy flow');
    expect(existsSync(join(remote, '.env'))).toBe(false);
    expect(readFileSync(join(remote, 'restarted.txt'), 'utf8').trim()).toBe('restarted-42');
    await screenshot('07-history');
  });

  it('finds the tab, the profile and its history again after a reload', async () => {
    await reloadPage();
    const deployTab = await waitFor(By.xpath(`//*[@data-testid="session-tab"][.//*[@data-testid="session-tab-label" and normalize-space(.)="Deploy"]]`));
    expect(await deployTab.getAttribute('data-status')).toBe('connected');
    await deployTab.click();
    // The restored tab still belongs to the host, so it opens the host's profile by itself.
    await waitForText(byTestId('deploy-history-row'), 'Succeeded');
    await (await waitFor(byText('button', 'Back to profiles'))).click();
    expect(await textOf(byTestId('deploy-profile-card'))).toContain('site');
    await screenshot('08-after-reload');
  });
});
