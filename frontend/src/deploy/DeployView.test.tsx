// @vitest-environment jsdom
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useHostStore } from '../hosts/host-store';
import { installFakeCore } from '../test-support/fake-core';
import { aChatResult, someAiSettings } from '../test-support/ai-records';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { aDeployProfile, aDeployRun, aDeployStep } from '../test-support/deploy-records';
import type { DeployStatus } from './deploy-commands';
import { resetAssistantStore, useAssistantStore } from '../assistant/assistant-store';
import { DeployView } from './DeployView';
import { EMPTY_RUN_STATE, useActiveDeployProfileStore, useDeployRunStore } from './run-store';
import { useSessionStore } from '../sessions/session-store';

const profile = aDeployProfile;

const status = (dirty: boolean): DeployStatus => ({
  local: { repository: true, revision: 'abcdef1234567', branch: 'main', dirty, log: ['abcdef1 First commit', 'not a commit'] },
  remote: { revision: null, probedAt: null },
});

const stepResult = aDeployStep;
const run = aDeployRun();

function fakeCore(dirty = false, profiles = [profile()]) {
  return installFakeCore({
    deploy_profiles_list: () => profiles,
    deploy_status: () => status(dirty),
    deploy_diff: () => 'diff --git a/x b/x\n+secret=***',
    deploy_run_list: () => [],
    deploy_recipes_list: () => [],
    deploy_plan_build: () => ({
      profileId: 'prof-1234-abcd',
      steps: [{ id: 'a', kind: 'sync', target: 'ssh', summary: 'Copy files', command: 'sftp', preview: 'sftp put -r', risk: 'execute' }],
    }),
    deploy_run_start: () => run,
    deploy_profiles_delete: () => null,
  });
}

beforeEach(() => {
  useHostStore.setState({ hosts: [aHost({ id: 'h1', label: 'web' })], groups: [], status: 'ready', error: null });
  useDeployRunStore.setState(EMPTY_RUN_STATE);
  useActiveDeployProfileStore.setState({ profileId: null });
  resetAssistantStore();
});

afterEach(() => vi.useRealTimers());

describe('DeployView', () => {
  it('opens the host tab on its profile and shows status, commits, the diff and a trust line without a secret count', async () => {
    fakeCore();
    renderView(<DeployView hostId="h1" />);
    // The first render of the file also loads the view's modules: slow on a loaded machine.
    expect(await screen.findByText('abcdef12', undefined, { timeout: 4000 })).toBeTruthy();
    expect(screen.getByText('First commit')).toBeTruthy();
    expect(screen.queryByText('not a commit')).toBeNull();
    expect(screen.getByText('1 files')).toBeTruthy();
    expect(screen.getByTestId('deploy-trust-line').textContent).toBe('.env excluded · production → step-by-step default');
    expect(screen.getByText('step-by-step')).toBeTruthy();
    expect(useActiveDeployProfileStore.getState().profileId).toBe('prof-1234-abcd');
  });

  it('keeps Build plan disabled while the working tree is dirty', async () => {
    fakeCore(true);
    renderView(<DeployView hostId="h1" />);
    await screen.findByText('uncommitted');
    expect((screen.getByRole('button', { name: 'Build plan' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('builds, approves and shows the run live until it succeeds, then clears it 2.5 seconds later', async () => {
    const core = fakeCore();
    renderView(<DeployView hostId="h1" />);
    const build = await screen.findByRole('button', { name: 'Build plan' });
    await waitFor(() => expect((build as HTMLButtonElement).disabled).toBe(false));
    await userEvent.click(build);
    expect(await screen.findByText('sftp put -r')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Approve & Run' }));
    expect(core.calls('deploy_run_start')[0]).toMatchObject({ args: { profileId: 'prof-1234-abcd', triggeredBy: 'user' } });
    const live = await screen.findByTestId('deploy-live-run');
    expect(within(live).getByTestId('deploy-run-status').textContent).toBe('Queued');

    act(() => core.emit('deploy:run:update', { runId: run.id, outcome: 'running', step: stepResult('a', { status: 'running', startedAt: run.startedAt }) }));
    act(() => core.emit('deploy:run:output', { runId: run.id, stepId: 'a', stream: 'stdout', text: 'uploading…' }));
    act(() => core.emit('deploy:run:output', { runId: 'other-run', stepId: 'a', stream: 'stdout', text: 'not ours' }));
    expect(within(live).getByTestId('deploy-run-status').textContent).toBe('Running step 1 of 2');
    expect(within(live).getByTestId('deploy-step-output').textContent).toBe('uploading…');
    const lines = Array.from({ length: 5_000 }, (_, i) => `line ${i + 1}`).join('\n');
    act(() => core.emit('deploy:run:output', { runId: run.id, stepId: 'a', stream: 'stdout', text: `\n${lines}` }));
    // Only the first screenful of the 5,001 rows is in the page.
    const rows = within(live).getAllByTestId('deploy-output-row');
    expect(rows.length).toBeLessThan(60);
    expect(rows[0]!.textContent).toBe('uploading…');

    vi.useFakeTimers({ shouldAdvanceTime: true });
    act(() => core.emit('deploy:run:update', { runId: run.id, outcome: 'running', step: stepResult('a', { status: 'success', durationMs: 1200 }) }));
    act(() => core.emit('deploy:run:update', { runId: run.id, outcome: 'success', step: stepResult('b', { status: 'success', durationMs: 300 }) }));
    expect(within(live).getByTestId('deploy-run-progress').textContent).toBe('2/2 steps · success');
    act(() => vi.advanceTimersByTime(2_400));
    expect(screen.queryByTestId('deploy-live-run')).not.toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByTestId('deploy-live-run')).toBeNull();
    expect(screen.getByText(/No plan yet/)).toBeTruthy();
    expect(core.calls('deploy_run_list').length).toBeGreaterThanOrEqual(2);
  });

  it('removes a profile only after the confirmation and goes back to the list', async () => {
    const core = fakeCore(false, [profile({ hostId: 'h2' })]);
    const confirm = vi.fn(() => true);
    vi.stubGlobal('confirm', confirm);
    renderView(<DeployView hostId={null} />);
    const card = await screen.findByTestId('deploy-profile-card');
    expect(card.textContent).toContain('SFTP');
    await userEvent.click(within(card).getByRole('button', { name: 'Remove' }));
    expect(confirm).toHaveBeenCalledWith('Remove the deploy profile "api"? Sync history stays local.');
    await waitFor(() => expect(core.calls('deploy_profiles_delete')).toEqual([{ id: 'prof-1234-abcd' }]));
  });

  it('shows a failed status as the view error and keeps the view', async () => {
    installFakeCore({
      deploy_profiles_list: () => [profile()],
      deploy_status: () => {
        throw { code: 'NOT_FOUND', message: 'Deploy profile was not found.' };
      },
      deploy_diff: () => {
        throw 'no diff';
      },
      deploy_run_list: () => [],
    });
    renderView(<DeployView hostId="h1" />);
    expect(await screen.findByText('Deploy profile was not found.')).toBeTruthy();
    expect(screen.getByText('no changes')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Diff (redacted)' }));
    expect(screen.getByText(/No diff yet/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Back to profiles' })).toBeTruthy();
  });

  it('asks the assistant about the deploy with the profile, its host and no terminal session', async () => {
    const core = fakeCore();
    core.table.ai_chat_send = () => aChatResult({ assistantText: 'Looks safe.' });
    useAssistantStore.setState({ settings: someAiSettings() });
    renderView(<DeployView hostId="h1" />);
    const ask = within(await screen.findByTestId('deploy-ask'));
    expect((ask.getByRole('button', { name: 'Fix' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(ask.getByRole('button', { name: 'Plan' }));
    await waitFor(() => expect(core.calls('ai_chat_send')).toHaveLength(1));
    expect(core.calls('ai_chat_send')[0]!.request).toMatchObject({
      mode: 'plan',
      userMessage: expect.stringMatching(/^Draft the steps for the next deploy of this profile\./),
      host: { hostId: 'h1', label: 'web' },
      session: null,
      deployProfileId: 'prof-1234-abcd',
    });
    await waitFor(() => expect(useAssistantStore.getState().busy).toBe(false));
    expect(useAssistantStore.getState()).toMatchObject({ panelOpen: true, mode: 'plan' });
    expect(useAssistantStore.getState().messages.map((m) => m.content)).toEqual([expect.stringMatching(/^Draft the steps/), 'Looks safe.']);
  });

  it('offers the fix question once the live run has failed', async () => {
    const core = fakeCore();
    core.table.ai_chat_send = () => aChatResult();
    useAssistantStore.setState({ settings: someAiSettings() });
    useDeployRunStore.setState({ run: aDeployRun({ outcome: 'failed', finishedAt: run.startedAt + 3 }), output: {} });
    renderView(<DeployView hostId="h1" />);
    const fix = within(await screen.findByTestId('deploy-ask')).getByRole('button', { name: 'Fix' });
    expect((fix as HTMLButtonElement).disabled).toBe(false);
    await userEvent.click(fix);
    await waitFor(() => expect(core.calls('ai_chat_send')[0]?.request).toMatchObject({ mode: 'fix', deployProfileId: 'prof-1234-abcd' }));
  });

  it('says how to enable the assistant instead of offering questions while it is off', async () => {
    fakeCore();
    useAssistantStore.setState({ settings: someAiSettings({ enabled: false }) });
    renderView(<DeployView hostId="h1" />);
    expect(await screen.findByText('Enable Korvelt AI in Settings to ask about this deploy.')).toBeTruthy();
    expect(screen.queryByTestId('deploy-ask')).toBeNull();
  });

  it('says Cancel was asked for until the run ends cancelled, then reads the status again', async () => {
    const core = fakeCore();
    core.table.deploy_run_cancel = () => null;
    useDeployRunStore.setState({ run: aDeployRun({ outcome: 'running', steps: [stepResult('a', { status: 'running' }), stepResult('b')] }), output: {} });
    renderView(<DeployView hostId="h1" />);
    const live = await screen.findByTestId('deploy-live-run');
    await waitFor(() => expect(core.calls('deploy_status')).toHaveLength(1));
    await userEvent.click(within(live).getByRole('button', { name: 'Cancel' }));
    expect(core.calls('deploy_run_cancel')).toEqual([{ runId: run.id }]);
    const asked = within(live).getByRole('button', { name: 'Cancelling…' }) as HTMLButtonElement;
    expect(asked.disabled).toBe(true);
    expect(within(live).getByTestId('deploy-run-status').textContent).toBe('Cancelling…');

    act(() => core.emit('deploy:run:update', { runId: run.id, outcome: 'cancelled', step: stepResult('a', { status: 'cancelled', errorMessage: 'Cancelled by user.' }) }));
    expect(within(live).getByTestId('deploy-run-status').textContent).toBe('Stopped after 0 of 2 steps');
    expect(within(live).queryByRole('button', { name: /Cancel/ })).toBeNull();
    expect(live.textContent).toContain('Cancelled');
    await waitFor(() => expect(core.calls('deploy_status')).toHaveLength(2));
  });

  it('reads the status again when a session to the profile\'s host connects', async () => {
    const core = fakeCore();
    renderView(<DeployView hostId="h1" />);
    await screen.findByText('abcdef12');
    expect(core.calls('deploy_status')).toHaveLength(1);
    act(() => useSessionStore.setState({ sessions: { s2: { id: 's2', hostId: 'h2', hostLabel: 'other', status: 'connected' } } }));
    expect(core.calls('deploy_status')).toHaveLength(1);
    act(() => useSessionStore.setState({ sessions: { s1: { id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' } } }));
    await waitFor(() => expect(core.calls('deploy_status')).toHaveLength(2));
  });

  it('says a local build command it will not run is not run, with the plan', async () => {
    fakeCore(false, [profile({ buildCommand: 'npm run build', buildLocal: false, syncStrategy: 'rsync' })]);
    renderView(<DeployView hostId="h1" />);
    const build = await screen.findByRole('button', { name: 'Build plan' });
    await waitFor(() => expect((build as HTMLButtonElement).disabled).toBe(false));
    await userEvent.click(build);
    expect((await screen.findByTestId('deploy-plan-note')).textContent).toMatch(/local build command is not run: “Build on server” is chosen/);
  });
});
