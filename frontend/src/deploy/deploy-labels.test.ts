import { describe, expect, it } from 'vitest';
import { aDeployRun, aDeployStep } from '../test-support/deploy-records';
import type { DeployStatus } from './deploy-commands';
import {
  diffSummary,
  driftOf,
  lastLiveRevision,
  plannedCommandText,
  statusCards,
  unknownLiveText,
  durationText,
  outcomeLabel,
  parseCommits,
  runKindLabel,
  runProgressText,
  runStatusText,
  stepCountText,
  stepKindLabel,
  stepPill,
  strategyLabel,
  trustLine,
} from './deploy-labels';

const step = (id: string, status: string, kind = 'sync') => aDeployStep(id, { status, kind });
const run = (outcome: string, statuses: string[]) => aDeployRun({ outcome, steps: statuses.map((status, i) => step(`s${i}`, status)) });

const status = (local: string | null, live: string | null, dirty: boolean): DeployStatus => ({
  local: { repository: true, revision: local, branch: 'main', dirty, log: [] },
  remote: { revision: live, probedAt: null },
});

describe('durations', () => {
  it.each([
    [-5, '0.0s'],
    [0, '0.0s'],
    [4_250, '4.3s'],
    [59_900, '59.9s'],
    [59_960, '1m 0s'],
    [61_500, '1m 2s'],
    [119_600, '2m 0s'],
    [3_725_000, '62m 5s'],
  ])('%d ms reads %s', (ms, text) => expect(durationText(ms)).toBe(text));
});

describe('labels', () => {
  it.each([
    [stepKindLabel('local_exec'), 'Local command'],
    [stepKindLabel('teleport'), 'teleport'],
    [outcomeLabel('success'), 'Succeeded'],
    [outcomeLabel('odd'), 'odd'],
    [runKindLabel('hook_install'), 'Hook install'],
    [runKindLabel('anything'), 'Deploy'],
    [strategyLabel('git_push'), 'git push'],
    [stepPill(step('a', 'pending')), 'awaiting'],
    [stepPill(step('a', 'pending', 'other')), 'Pending'],
    [stepPill(step('a', 'failed')), 'Failed'],
    [stepCountText(1), '1 step'],
    [stepCountText(3), '3 steps'],
  ])('%s', (shown, expected) => expect(shown).toBe(expected));
});

describe('recent commits', () => {
  it('takes lines that start with seven or more hex digits and skips the rest', () => {
    expect(parseCommits(['abc1234 Fix the build', 'Merge branch main', '  0123456789abcdef  Spaced  ', 'abcdef1', 'abc12 short'])).toEqual([
      { hash: 'abc1234', subject: 'Fix the build' },
      { hash: '0123456789abcdef', subject: 'Spaced' },
      { hash: 'abcdef1', subject: '' },
    ]);
  });
});

describe('drift', () => {
  it.each([
    [status('a1', 'a1', false), 'In sync'],
    [status('a1', 'a1', true), 'Dirty'],
    [status('a1', 'b2', false), 'Behind'],
    [status(null, 'b2', false), 'Behind'],
    [status('a1', null, false), 'Unknown'],
    [null, 'Unknown'],
  ])('%o is %s', (given, title) => expect(driftOf(given).title).toBe(title));

  it('says why the live revision is unknown when the probe says so', () => {
    const unread = status('a1', null, false);
    expect(driftOf(unread).detail).toBe('Connect the host first.');
    unread.remote.note = 'git exited with status 1';
    expect(driftOf(unread)).toEqual({ title: 'Unknown', detail: 'The live revision could not be read: git exited with status 1.' });
  });

  it.each([
    [null, 'Connect the host first.'],
    ['', 'Connect the host first.'],
    ['Connect to the host first \u2014 Deploy probes the live SSH session.', 'Connect the host first.'],
    ['No SSH service attached.', 'Connect the host first.'],
    ['Session was not found.', 'Connect the host first.'],
    ['Remote path is not a Git repository.', 'Remote path is not a Git repository.'],
    ['The remote probe did not print a commit id.', 'The remote probe did not print a commit id.'],
    // A copied target (SFTP, rsync without .git) is no repository: git -C says 128.
    ['git exited with status 128: fatal: not a git repository (or any of the parent directories): .git', 'Remote path is not a Git repository.'],
    ['git exited with status 128', 'Remote path is not a Git repository.'],
    ['git exited with status 128: fatal: detected dubious ownership', 'The live revision could not be read: git exited with status 128.'],
    ['Probe failed: Remote probe timed out.', 'The live revision could not be read: the server did not answer in time.'],
    ['Probe failed: Could not open probe channel: Socket error: disconnected', 'The live revision could not be read.'],
  ])('a probe note %o reads %o', (note, detail) => expect(unknownLiveText(note)).toBe(detail));
});

describe('the status cards', () => {
  const read = (fields: { local?: string | null; live?: string | null; dirty?: boolean; repository?: boolean; note?: string }) => {
    const given = status(fields.local ?? null, fields.live ?? null, fields.dirty ?? false);
    given.local.repository = fields.repository ?? true;
    if (fields.note) given.remote.note = fields.note;
    return given;
  };
  const shown = (cards: ReturnType<typeof statusCards>) => [cards.local.value, cards.local.detail, cards.live.value, cards.drift.value, cards.drift.detail];

  it.each([
    ['before the first status nothing is claimed', null, null, ['—', '—', '—', '—', '']],
    ['before the first status the last run is known', null, '915cb76f00', ['—', '—', '915cb76f', '—', '']],
    ['a repository at its head, live unread and never deployed', read({ local: 'a1b2c3d4e5' }), null, ['a1b2c3d4', 'clean', '—', 'Unknown', 'Connect the host first.']],
    ['a probe that timed out after a run that succeeded', read({ local: '915cb76f00', note: 'Probe failed: Remote probe timed out.' }), '915cb76f00', ['915cb76f', 'clean', '915cb76f', 'In sync', 'Local matches live.']],
    ['a fresh copied target', read({ local: 'a1b2c3d4e5', note: 'git exited with status 128' }), null, ['a1b2c3d4', 'clean', '—', 'Unknown', 'Remote path is not a Git repository.']],
    ['a copied target behind the last run', read({ local: 'bbbbbbbb00', note: 'git exited with status 128' }), 'aaaaaaaa00', ['bbbbbbbb', 'clean', 'aaaaaaaa', 'Behind', 'Build a plan to push.']],
    ['the probe wins over the last run', read({ local: 'cccccccc00', live: 'cccccccc00' }), 'aaaaaaaa00', ['cccccccc', 'clean', 'cccccccc', 'In sync', 'Local matches live.']],
    ['a folder that is no repository', read({ repository: false }), null, ['—', 'not a repo', '—', 'Unknown', 'Connect the host first.']],
  ])('%s', (_case, given, lastLive, cards) => expect(shown(statusCards(given, lastLive))).toEqual(cards));

  it('take the newest successful run, else the stored revision', () => {
    const runs = [
      { outcome: 'success', startedAt: 10, liveRevisionAfter: 'old' },
      { outcome: 'failed', startedAt: 30, liveRevisionAfter: null },
      { outcome: 'success', startedAt: 20, liveRevisionAfter: 'new' },
    ];
    expect(lastLiveRevision(runs, 'stored')).toBe('new');
    expect(lastLiveRevision([], 'stored')).toBe('stored');
    expect(lastLiveRevision([], undefined)).toBeNull();
  });
});

describe('the command of a planned step', () => {
  it.each([
    ['a remote command with quotes reads as typed', { command: "echo 'it works'", preview: "ssh deploy@web 'echo '\\''it works'\\'''" }, "ssh deploy@web echo 'it works'"],
    ['a remote command without quotes keeps its preview', { command: 'systemctl restart app', preview: "ssh deploy@web 'systemctl restart app'" }, "ssh deploy@web 'systemctl restart app'"],
    ['a preview of another shape stays', { command: "echo 'x'", preview: 'sftp://deploy@web:22/srv/app' }, 'sftp://deploy@web:22/srv/app'],
    ['no preview shows the command', { command: 'npm run build', preview: '' }, 'npm run build'],
  ])('%s', (_case, step, text) => expect(plannedCommandText(step)).toBe(text));
});

describe('diff and trust lines', () => {
  it('counts files by their diff headers', () => {
    expect(diffSummary('')).toBe('no changes');
    expect(diffSummary('diff --git a/x b/x\n+1\ndiff --git a/y b/y\n-2')).toBe('2 files');
  });

  it('names the approval of the environment and claims no secret count', () => {
    expect(trustLine('production')).toBe('.env excluded · production → step-by-step default');
    expect(trustLine('staging')).toBe('.env excluded · staging → approve whole plan');
    expect(trustLine('production')).not.toMatch(/secret/);
  });
});

describe('live run texts', () => {
  it.each([
    [run('pending', ['pending', 'pending']), 'Queued', '0/2 steps · queued'],
    [run('running', ['pending', 'pending']), 'Starting…', '0/2 steps · running'],
    [run('running', ['success', 'running', 'pending']), 'Running step 2 of 3', '1/3 steps · running'],
    [run('success', ['success', 'success']), 'All 2 steps succeeded', '2/2 steps · success'],
    [run('failed', ['success', 'failed', 'skipped']), 'Stopped after 2 of 3 steps', '2/3 steps · 1 failed'],
    [run('cancelled', ['success', 'cancelled']), 'Stopped after 1 of 2 steps', '1/2 steps · 0 failed'],
  ])('%#', (given, pill, progress) => {
    expect(runStatusText(given)).toBe(pill);
    expect(runProgressText(given)).toBe(progress);
  });
});
