// A deploy as a person makes one: a host connected from the sidebar, its Deploy panel, a project
// linked in the profile editor (a wrong first try included) with its restart command kept as a
// snippet, a question to the assistant about the deploy, the plan built and approved, the run
// watched to its end over the loopback sshd, and the history found again after a reload; then a
// restart that prints 20,000 lines and fails, read in the output list, and the fix asked for;
// a restart cancelled while it runs on the server, and a push deploy whose hook's build fails.
// The project is a temporary git repository; the key lives in a private Secret Service; the
// assistant answers with the offline echo provider.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { useFlow } from './flow_fixture';
import { byTestId, byText, testId, WAIT_MS, type Page } from './page_helpers';

const HOST_LABEL = 'deploy-box';
const SNIPPET_NAME = 'deploy-box restart';
const LONG_LINES = 20_000;

let page: Page;
let work = '';
let project = '';
let remote = '';
let head = '';
let pushed = '';
let bare = '';

function git(...args: string[]): string {
  const run = spawnSync('git', ['-C', project, ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`git ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

const flow = useFlow({ screenshots: 'deploy-flow', sshd: true }, () => {
  page = flow.page;
  work = flow.scratch('korvelt-e2e-deploy-', 0o755);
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
  // A bare repository the push profile pushes to by path; its hook is installed over the
  // session by the login user, and run by git as the user of the push.
  pushed = join(work, 'pushed');
  mkdirSync(pushed);
  chmodSync(pushed, 0o777);
  bare = join(work, 'site.git');
  const init = spawnSync('git', ['init', '-q', '--bare', '--shared=0777', bare], { encoding: 'utf8' });
  if (init.status !== 0) throw new Error(`git init --bare: ${init.stderr}`);
  chmodSync(join(bare, 'hooks'), 0o777);
});


const textOf = (id: string) => page.text(testId(id));

async function typeInto(id: string, text: string): Promise<void> {
  await page.type(await page.waitFor(By.id(id)), text);
}

describe('a deploy to the loopback server', () => {
  it('connects a saved host from the sidebar', async () => {
    await page.startEmpty();
    // The assistant starts switched off; the echo provider answers without leaving the machine.
    await page.invoke('ai_settings_update', { input: { enabled: true, localOnly: false, previewContext: false, defaultProvider: 'echo' } });
    await page.connectLoopbackHost(flow.sshd, HOST_LABEL);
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
    // The editor's own example: the repository's folder stays off the server, with all it holds.
    await typeInto('deploy-excludes', '.git/');
    await typeInto('deploy-snippet-name', SNIPPET_NAME);
    await editor.findElement(byText('button', 'Save snippet')).click();
    await page.waitFor(byText('button', 'Saved'));
    await page.screenshot('03-editor-filled');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-profile-editor'))) === 0, WAIT_MS);
  });

  it('shows the local revision of the repository and a clean tree', async () => {
    await page.waitForText(testId('deploy-status'), head.slice(0, 8));
    const status = await textOf('deploy-status');
    expect(status).toContain('clean');
    expect(status).toContain('First page');
    expect(await textOf('deploy-trust-line')).toBe('.env excluded · development → approve whole plan');
    await page.screenshot('06-status');
  });

  it('finds the restart command kept as a snippet in the snippet manager', async () => {
    await (await page.waitFor(By.css('button[aria-label="Manage snippets"]'))).click();
    await page.waitForText(testId('snippet-manager'), SNIPPET_NAME);
    const row = await textOf('snippet-row');
    expect(row).toContain('# remote restart');
    await page.screenshot('04-snippet-manager');
    await page.driver.actions().sendKeys(Key.ESCAPE).perform();
    await page.driver.wait(async () => (await page.count(testId('snippet-manager'))) === 0, WAIT_MS);
  });

  it('asks the assistant about the deploy and reads its answer in the panel', async () => {
    await (await page.waitFor(By.xpath(`//*[@data-testid="deploy-ask"]//button[normalize-space(.)="Ask"]`))).click();
    await page.waitFor(byTestId('assistant-panel'));
    await page.waitForText(testId('ai-thread'), 'no remote provider was contacted');
    // The echo repeats what the core sent: the question, and the deploy's own context.
    const thread = await textOf('ai-thread');
    expect(thread).toContain('Mode: ask');
    expect(thread).toContain('DEPLOY CONTEXT');
    expect(thread).toContain('profile: site');
    expect(thread).toMatch(/User question:\s*Explain this deploy\. Summarize changed files/);
    expect(thread).toContain(`Host: ${HOST_LABEL} (127.0.0.1)`);
    await page.screenshot('05-deploy-question');
    await (await page.waitFor(By.css('button[aria-label="Toggle Korvelt AI"]'))).click();
    await page.driver.wait(async () => (await page.count(testId('assistant-panel'))) === 0, WAIT_MS);
  });

  it('builds the plan, runs it on approval and records the run', async () => {
    await (await page.waitFor(byText('button', 'Build plan'))).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-step'))) === 2, WAIT_MS, 'the plan of two steps');
    await page.screenshot('07-plan');
    // Approved from the keyboard: the button goes with the plan, and the keyboard is not left on the page.
    await (await page.waitFor(byText('button', 'Approve & Run'))).sendKeys(Key.ENTER);
    await page.waitFor(byTestId('deploy-live-run'));
    await page.driver.wait(
      async () => page.driver.executeScript<boolean>('return document.activeElement !== document.body && !!document.activeElement?.closest(\'[data-testid="deploy-status"]\')'),
      WAIT_MS,
      'the keyboard in the deploy view after Approve & Run',
    );
    await page.screenshot('08-live-run');
    // A successful run leaves the screen; its record stays in the history.
    await page.waitForText(testId('deploy-history-row'), 'Succeeded');
    expect(await textOf('deploy-history-row')).toContain('2 steps');
    // The cards agree with the run: the copied target has no repository, so the live revision is the one the run left.
    const live = /live ([0-9a-f]{8})/.exec(await textOf('deploy-history-row'))?.[1];
    expect(live, 'the run records its live revision').toBeTruthy();
    await page.driver.wait(async () => (await textOf('deploy-live-revision')).includes(live!), WAIT_MS, 'the live revision card after the run');
    expect(await textOf('deploy-drift')).not.toContain('Connect the host first.');
    expect(readFileSync(join(remote, 'index.html'), 'utf8')).toContain('hello from the deploy flow');
    expect(existsSync(join(remote, '.env'))).toBe(false);
    expect(existsSync(join(remote, '.git')), 'no .git on the server').toBe(false);
    expect(readFileSync(join(remote, 'restarted.txt'), 'utf8').trim()).toBe('restarted-42');
    await page.screenshot('09-history');
  });

  it('finds the tab, the profile and its history again after a reload', async () => {
    await page.reload();
    const deployTab = await page.tabOf('Deploy');
    // The restored tab learns its session's state from the core after the page is back.
    await page.driver.wait(async () => (await deployTab.getAttribute('data-status')) === 'connected', WAIT_MS, 'the restored tab connected');
    await deployTab.click();
    // The restored tab still belongs to the host, so it opens the host's profile by itself.
    await page.waitForText(testId('deploy-history-row'), 'Succeeded');
    await (await page.waitFor(byText('button', 'Back to profiles'))).click();
    await page.waitForText(testId('deploy-profile-card'), 'site');
    await page.screenshot('10-after-reload');
  });

  it('follows a long restart output live, keeps only a window of it in the page, and scrolls through all of it', async () => {
    await (await page.waitFor(By.xpath(`//*[@data-testid="deploy-profile-card"]//button[normalize-space(.)="Edit"]`))).click();
    await page.waitFor(byTestId('deploy-profile-editor'));
    // The last line arrives after a pause, when the reader may have scrolled away from the end.
    await typeInto('deploy-restart', `seq -f 'line %g' 1 ${LONG_LINES}; sleep 2; echo last-line; sleep 1; exit 3`);
    await (await page.waitFor(byText('button', 'Save changes'))).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-profile-editor'))) === 0, WAIT_MS);
    await (await page.waitFor(byText('button', 'Build plan'))).click();
    await (await page.waitFor(byText('button', 'Approve & Run'))).click();

    // While the step runs the list follows the end of what has arrived.
    await page.waitForText(output, `line ${LONG_LINES}`);
    // The list moves to its end in the frame after the rows arrive.
    await page.driver.wait(async () => (await listState()).fromEnd < 16, WAIT_MS, 'the list at the end of the output');
    const running = await listState();
    expect(running.rows, JSON.stringify(running)).toBeLessThan(200);
    expect(running.fromEnd, JSON.stringify(running)).toBeLessThan(16);
    await bringOutputIntoView();
    await page.screenshot('11-long-output-live');

    // Scrolled back to the top by the reader, it stays there while more arrives.
    await scrollOutputTo('0');
    await page.waitForText(testId('deploy-run-status'), 'Stopped after');
    await page.waitForText(output, 'line 1');
    const stopped = await listState();
    expect(stopped.top, JSON.stringify(stopped)).toBe(0);
    expect(stopped.rows, JSON.stringify(stopped)).toBeLessThan(200);
    expect(await textOf('deploy-live-run')).toContain('exit 3');
    await bringOutputIntoView();
    await page.screenshot('12-long-output-failed');

    // Every line is there to scroll to: the middle, and the end with the line after the pause.
    await scrollOutputTo('el.scrollHeight / 2');
    await page.waitForText(output, `line ${LONG_LINES / 2}`);
    expect((await listState()).rows).toBeLessThan(200);
    await scrollOutputTo('el.scrollHeight');
    await page.waitForText(output, 'last-line');
    await bringOutputIntoView();
    await page.screenshot('13-long-output-end');
  });

  it('asks the assistant to diagnose the failed run', async () => {
    const fix = await page.waitFor(By.xpath(`//*[@data-testid="deploy-ask"]//button[normalize-space(.)="Fix"]`));
    expect(await fix.isEnabled()).toBe(true);
    await fix.click();
    await page.waitForText(testId('ai-thread'), 'Mode: fix');
    expect(await textOf('ai-thread')).toMatch(/User question:\s*The latest deploy run failed\./);
    expect(await page.text('[aria-label="Korvelt AI mode"] [aria-pressed="true"]')).toBe('Fix');
    await page.screenshot('14-fix-question');
    await (await page.waitFor(By.css('button[aria-label="Toggle Korvelt AI"]'))).click();
    await page.driver.wait(async () => (await page.count(testId('assistant-panel'))) === 0, WAIT_MS);
  });

  it('cancels a restart while it runs on the server, and the run ends cancelled', async () => {
    await (await page.waitFor(byText('button', 'Build new plan'))).click();
    await (await page.waitFor(byText('button', 'Edit'))).click();
    await page.waitFor(byTestId('deploy-profile-editor'));
    await typeInto('deploy-restart', `echo started; sleep 30; touch ${remote}/not-cancelled`);
    await (await page.waitFor(byText('button', 'Save changes'))).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-profile-editor'))) === 0, WAIT_MS);
    await (await page.waitFor(byText('button', 'Build plan'))).click();
    await (await page.waitFor(byText('button', 'Approve & Run'))).click();
    await page.waitForText(testId('deploy-run-status'), 'Running step 2 of 2');
    await new Promise((resolve) => setTimeout(resolve, 500));
    await (await page.waitFor(By.xpath('//*[@data-testid="deploy-live-run"]//button[normalize-space(.)="Cancel"]'))).click();
    const asked = Date.now();
    await page.waitForText(testId('deploy-run-status'), 'Stopped after 1 of 2 steps');
    const tookMs = Date.now() - asked;
    console.log(`cancel of a running remote step shown as ended after ${tookMs} ms`);
    expect(await textOf('deploy-live-run')).toContain('Cancelled');
    await page.screenshot('15-cancelled-remote-step');
    await page.waitForText(testId('deploy-status'), 'Cancelled');
    const history = await page.text(testId('deploy-history-row'));
    expect(history).toContain('Cancelled');
    expect(existsSync(join(remote, 'not-cancelled'))).toBe(false);
  });

  it('ends a push deploy whose hook fails its build as failed, with nothing recorded live', async () => {
    await (await page.waitFor(byText('button', 'Build new plan'))).click();
    await (await page.waitFor(byText('button', 'Back to profiles'))).click();
    await (await page.waitFor(byText('button', `Link project to ${HOST_LABEL}`))).click();
    const editor = await page.waitFor(byTestId('deploy-profile-editor'));
    await typeInto('deploy-name', 'pushed-site');
    await page.clickUntil(
      By.css('#deploy-strategy option[value="git_push"]'),
      async () => (await (await page.waitFor(By.id('deploy-strategy'))).getAttribute('value')) === 'git_push',
      'git push chosen',
    );
    await typeInto('deploy-local-path', project);
    await typeInto('deploy-remote-path', pushed);
    await typeInto('deploy-bare-repo', bare);
    await typeInto('deploy-hook-path', join(bare, 'hooks', 'post-receive'));
    await editor.findElement(byText('button', 'Build, restart, and excludes')).click();
    await typeInto('deploy-remote-build', 'echo building; exit 7');
    await typeInto('deploy-restart', `touch ${pushed}/restarted`);
    await page.screenshot('16-push-profile');
    await editor.findElement(By.css('footer')).findElement(byText('button', 'Link project')).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-profile-editor'))) === 0, WAIT_MS);

    await (await page.waitFor(byText('button', 'Build plan'))).click();
    await page.driver.wait(async () => (await page.count(testId('deploy-step'))) === 2, WAIT_MS, 'hook install and push');
    await (await page.waitFor(byText('button', 'Approve & Run'))).click();
    await page.waitForText(testId('deploy-run-status'), 'Stopped after 2 of 2 steps');
    const live = await textOf('deploy-live-run');
    expect(live).toContain('Failed');
    expect(live).toContain('post-receive hook stopped');
    await page.waitForText(testId('deploy-history-row'), 'Failed');
    expect(await textOf('deploy-history-row')).not.toContain('live ');
    // The hook checked the branch out, then stopped at the build: the restart never ran.
    expect(existsSync(join(pushed, 'index.html'))).toBe(true);
    expect(existsSync(join(pushed, 'restarted'))).toBe(false);
    await page.screenshot('17-push-build-failed');
  });
});

/** The output list of the last step: the one the restart runs in. */
const output = `[data-testid="deploy-run-step"]:last-of-type [data-testid="deploy-step-output"]`;

function listState(): Promise<{ rows: number; top: number; fromEnd: number }> {
  return page.driver.executeScript(
    `const el = document.querySelector(arguments[0]);
     return { rows: el.querySelectorAll('[data-testid="deploy-output-row"]').length, top: el.scrollTop,
              fromEnd: el.scrollHeight - el.scrollTop - el.clientHeight };`,
    output,
  );
}

async function bringOutputIntoView(): Promise<void> {
  await page.driver.executeScript(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });`, output);
}

async function scrollOutputTo(where: string): Promise<void> {
  await page.driver.executeScript(`const el = document.querySelector(arguments[0]); el.scrollTop = ${where};`, output);
}
