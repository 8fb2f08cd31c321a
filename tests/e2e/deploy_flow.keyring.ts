// A deploy as a person makes one: a host connected from the sidebar, its Deploy panel, a project
// linked in the profile editor (a wrong first try included), the plan built and approved, the
// run watched to its end over the loopback sshd, and the history found again after a reload.
// The project is a temporary git repository; the key lives in a private Secret Service.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startLoopbackSshd, type LoopbackSshd } from './loopback_sshd';
import { byTestId, byText, keepFailureScreenshots, Page, screenshotDir, testId } from './page_helpers';
import { startShell, type ShellSession } from './shell_driver';

const HOST_LABEL = 'deploy-box';

let shell: ShellSession;
let sshd: LoopbackSshd;
let page: Page;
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
  page = new Page(shell, screenshotDir('deploy-flow'));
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

keepFailureScreenshots(() => page);

afterAll(async () => {
  await shell?.stop();
  sshd?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const textOf = (id: string) => page.text(testId(id));

async function typeInto(id: string, text: string): Promise<void> {
  await page.type(await page.waitFor(By.id(id)), text);
}

describe('a deploy to the loopback server', () => {
  it('connects a saved host from the sidebar', async () => {
    await page.startEmpty();
    await page.connectLoopbackHost(sshd, HOST_LABEL);
  });

  it('opens the Deploy panel of that host from the toolbar', async () => {
    await (await page.waitFor(By.css('button[title="Open Deploy panel"]'))).click();
    await page.waitForText(testId('deploy-view'), 'No projects linked yet');
    const empty = await textOf('deploy-view');
    expect(empty, empty).toContain(`Link a local folder to ${HOST_LABEL} to start deploying.`);
    await page.screenshot('01-deploy-empty');
  });

  it('links the project in the editor after a first try without folders is refused', async () => {
    await (await page.waitFor(byText('button', `Link project to ${HOST_LABEL}`))).click();
    const editor = await page.waitFor(byTestId('deploy-profile-editor'));
    await typeInto('deploy-name', 'site');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await page.waitForText(testId('deploy-profile-editor'), 'Name, host, local path, and remote path are required.');
    await page.screenshot('02-editor-refused');

    await typeInto('deploy-local-path', project);
    await typeInto('deploy-remote-path', remote);
    await editor.findElement(byText('button', 'Build, restart, and excludes')).click();
    await typeInto('deploy-restart', `echo restarted-$((6*7)) | tee ${remote}/restarted.txt`);
    await page.screenshot('03-editor-filled');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await shell.driver.wait(async () => (await page.count(testId('deploy-profile-editor'))) === 0, 10_000);
  });

  it('shows the local revision of the repository and a clean tree', async () => {
    await page.waitForText(testId('deploy-status'), head.slice(0, 8));
    const status = await textOf('deploy-status');
    expect(status).toContain('clean');
    expect(status).toContain('First page');
    expect(await textOf('deploy-trust-line')).toBe('.env excluded · development → approve whole plan');
    await page.screenshot('04-status');
  });

  it('builds the plan, runs it on approval and records the run', async () => {
    await (await page.waitFor(byText('button', 'Build plan'))).click();
    await page.waitFor(byTestId('deploy-step'));
    expect((await shell.driver.findElements(byTestId('deploy-step'))).length).toBe(2);
    await page.screenshot('05-plan');
    await (await page.waitFor(byText('button', 'Approve & Run'))).click();
    await page.waitFor(byTestId('deploy-live-run'));
    await page.screenshot('06-live-run');
    // A successful run leaves the screen; its record stays in the history.
    await page.waitForText(testId('deploy-history-row'), 'Succeeded', 60_000);
    expect(await textOf('deploy-history-row')).toContain('2 steps');
    expect(readFileSync(join(remote, 'index.html'), 'utf8')).toContain('hello from the deploy flow');
    expect(existsSync(join(remote, '.env'))).toBe(false);
    expect(readFileSync(join(remote, 'restarted.txt'), 'utf8').trim()).toBe('restarted-42');
    await page.screenshot('07-history');
  });

  it('finds the tab, the profile and its history again after a reload', async () => {
    await page.reload();
    const deployTab = await page.tabOf('Deploy');
    expect(await deployTab.getAttribute('data-status')).toBe('connected');
    await deployTab.click();
    // The restored tab still belongs to the host, so it opens the host's profile by itself.
    await page.waitForText(testId('deploy-history-row'), 'Succeeded');
    await (await page.waitFor(byText('button', 'Back to profiles'))).click();
    expect(await textOf('deploy-profile-card')).toContain('site');
    await page.screenshot('08-after-reload');
  });
});
