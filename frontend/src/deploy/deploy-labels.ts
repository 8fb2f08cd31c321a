import { countText } from '../lib/count-text';
import type { DeployRun, DeployStatus, DeployStepResult } from './deploy-commands';

// How the deploy view names and counts what the core reports. Unknown values show as they are.

const lookup = (table: Record<string, string>) => (value: string) => table[value] ?? value;

export const stepKindLabel = lookup({
  sync: 'File transfer',
  local_exec: 'Local command',
  remote_exec: 'Remote command',
  verify: 'Verification',
});
export const targetLabel = (target: string) => (target === 'local' ? 'Local' : 'Remote (SSH)');
export const stepStatusLabel = lookup({
  pending: 'Pending',
  approved: 'Approved',
  rejected: 'Rejected',
  running: 'Running',
  success: 'Succeeded',
  failed: 'Failed',
  cancelled: 'Cancelled',
  skipped: 'Skipped',
});
export const outcomeLabel = lookup({
  pending: 'Pending',
  running: 'Running',
  success: 'Succeeded',
  failed: 'Failed',
  cancelled: 'Cancelled',
});
export const runKindLabel = (kind: string) => (kind === 'rollback' ? 'Rollback' : kind === 'hook_install' ? 'Hook install' : 'Deploy');
export const strategyLabel = lookup({ rsync: 'rsync', git_push: 'git push', sftp: 'SFTP' });

const KNOWN_STEP_KINDS = ['sync', 'local_exec', 'remote_exec', 'verify'];

/** The status pill of a step row: a pending step of a known kind is "awaiting". */
export function stepPill(step: Pick<DeployStepResult, 'kind' | 'status'>): string {
  return step.status === 'pending' && KNOWN_STEP_KINDS.includes(step.kind) ? 'awaiting' : stepStatusLabel(step.status);
}

export const isActiveOutcome = (outcome: string) => outcome === 'running' || outcome === 'pending';
export const isFinalOutcome = (outcome: string) => outcome === 'success' || outcome === 'failed' || outcome === 'cancelled';

/** "4.3s" under a minute, else "1m 2s"; negative durations read "0.0s". */
export function durationText(ms: number): string {
  if (!(ms >= 0)) return '0.0s';
  const seconds = ms / 1000;
  if (seconds < 60 && Number(seconds.toFixed(1)) < 60) return `${seconds.toFixed(1)}s`;
  // Rounded once, so 119.6 s reads "2m 0s" and never "1m 60s".
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}m ${whole % 60}s`;
}

export const shortRevision = (revision: string | null | undefined, length = 8) => (revision ? revision.slice(0, length) : '—');

export interface Commit {
  hash: string;
  subject: string;
}

/** Log lines that start with at least seven hexadecimal digits; the rest of the line is the subject. */
export function parseCommits(lines: readonly string[]): Commit[] {
  const commits: Commit[] = [];
  for (const raw of lines) {
    const match = /^([0-9a-fA-F]{7,})(?:\s+(.*))?$/.exec(raw.trim());
    if (match) commits.push({ hash: match[1]!, subject: (match[2] ?? '').trim() });
  }
  return commits;
}

export interface Drift {
  title: 'In sync' | 'Dirty' | 'Behind' | 'Unknown';
  detail: string;
}

export function driftOf(status: DeployStatus | null, lastLive: string | null = null): Drift {
  const local = status?.local.revision ?? null;
  const live = status?.remote.revision ?? lastLive;
  const dirty = status?.local.dirty ?? false;
  if (local && live && local === live && !dirty) return { title: 'In sync', detail: 'Local matches live.' };
  if (dirty) return { title: 'Dirty', detail: 'Commit changes before deploying.' };
  if (live) return { title: 'Behind', detail: 'Build a plan to push.' };
  return { title: 'Unknown', detail: unknownLiveText(status?.remote.note) };
}

const CONNECT_FIRST = 'Connect the host first.';
const UNREAD = 'The live revision could not be read';
// The probe's notes that are already one sentence of ours.
const CLEAN_NOTES = ['Remote path is not a Git repository.', 'The remote probe did not print a commit id.'];

/** Why the live revision is unknown, as one sentence: never what git or the server printed. */
export function unknownLiveText(note: string | null | undefined): string {
  const text = note?.trim() ?? '';
  const notConnected = ['No SSH service attached.', 'Session was not found.'];
  if (text === '' || notConnected.includes(text) || text.startsWith('Connect to the host first')) return CONNECT_FIRST;
  if (CLEAN_NOTES.includes(text)) return text;
  // The probe's git -C says 128 for a folder that is no repository: the usual state of a copied target.
  if (/^git exited with status 128(?::.*not a git repository.*)?$/is.test(text)) return CLEAN_NOTES[0]!;
  const exited = /^git exited with status (\d+)/.exec(text);
  if (exited) return `${UNREAD}: git exited with status ${exited[1]}.`;
  if (text === 'Probe failed: Remote probe timed out.') return `${UNREAD}: the server did not answer in time.`;
  return `${UNREAD}.`;
}

export interface StatusCard {
  value: string;
  detail: string;
}

export interface StatusCards {
  local: StatusCard;
  live: StatusCard;
  drift: { value: string; detail: string };
}

/**
 * The live revision the last successful run left, newest first, else the one the profile stored:
 * what the cards show where the probe reads none (a copied target has no repository, a probe may time out).
 */
export function lastLiveRevision(runs: readonly Pick<DeployRun, 'outcome' | 'startedAt' | 'liveRevisionAfter'>[], stored: string | null | undefined): string | null {
  const succeeded = runs.filter((run) => run.outcome === 'success' && run.liveRevisionAfter).sort((a, b) => (b.startedAt ?? 0) - (a.startedAt ?? 0));
  return succeeded[0]?.liveRevisionAfter ?? stored ?? null;
}

/** The three cards: what the last probe found, and where it found no live revision, what the last run left. Nothing is said before the first status. */
export function statusCards(status: DeployStatus | null, lastLive: string | null): StatusCards {
  if (!status) return { local: { value: '—', detail: '—' }, live: { value: shortRevision(lastLive), detail: '—' }, drift: { value: '—', detail: '' } };
  const { local, remote } = status;
  const drift = driftOf(status, lastLive);
  return {
    local: { value: shortRevision(local.revision), detail: local.dirty ? 'uncommitted' : local.repository ? 'clean' : 'not a repo' },
    live: { value: shortRevision(remote.revision ?? lastLive), detail: remote.probedAt ? localTime(remote.probedAt) : '—' },
    drift: { value: drift.title, detail: drift.detail },
  };
}

/** "3 files" for a diff touching three files, "no changes" for none. */
export function diffSummary(diff: string): string {
  const files = diff.split('\n').filter((line) => line.startsWith('diff --git')).length;
  return files === 0 ? 'no changes' : `${files} files`;
}

/** The trust line shown while no run is active. No secret count is given: the core reports none. */
export function trustLine(environment: string): string {
  const approval = environment === 'production' ? 'step-by-step default' : 'approve whole plan';
  return `.env excluded · ${environment} → ${approval}`;
}

export const stepCountText = (count: number) => countText(count, 'step');

interface RunTally {
  total: number;
  succeeded: number;
  failed: number;
  runningIndex: number;
}

function tally(run: DeployRun): RunTally {
  return {
    total: run.steps.length,
    succeeded: run.steps.filter((step) => step.status === 'success').length,
    failed: run.steps.filter((step) => step.status === 'failed').length,
    runningIndex: run.steps.findIndex((step) => step.status === 'running'),
  };
}

/** The live run's status pill. */
export function runStatusText(run: DeployRun): string {
  const { total, succeeded, failed, runningIndex } = tally(run);
  if (isActiveOutcome(run.outcome)) {
    if (runningIndex >= 0) return `Running step ${runningIndex + 1} of ${total}`;
    return run.outcome === 'pending' ? 'Queued' : 'Starting…';
  }
  if (run.outcome === 'success') return `All ${total} steps succeeded`;
  if (run.outcome === 'failed' || run.outcome === 'cancelled') return `Stopped after ${succeeded + failed} of ${total} steps`;
  return outcomeLabel(run.outcome);
}

/** The line under the progress bar. */
export function runProgressText(run: DeployRun): string {
  const { total, succeeded, failed } = tally(run);
  const done = succeeded + failed;
  if (isActiveOutcome(run.outcome)) return `${done}/${total} steps · ${run.outcome === 'pending' ? 'queued' : 'running'}`;
  if (run.outcome === 'success' && succeeded === total) return `${total}/${total} steps · success`;
  return `${done}/${total} steps · ${failed} failed`;
}

/** A time of the core (seconds since 1970) in local format. */
export function localTime(unixSeconds: number | null | undefined): string {
  if (unixSeconds === null || unixSeconds === undefined) return '—';
  return new Date(unixSeconds * 1000).toLocaleString();
}

const shellQuoted = (text: string) => `'${text.replaceAll("'", "'\\''")}'`;

/**
 * What a planned step shows: its preview, except that a command the preview wraps in the
 * remote shell's quotes (which turn each ' into '\'') reads as it was typed.
 */
export function plannedCommandText(step: Pick<DeployStepResult, 'command'> & { preview?: string | null }): string {
  const { preview, command } = step;
  if (!preview) return command;
  const quoted = shellQuoted(command);
  return command.includes("'") && preview.endsWith(` ${quoted}`) ? preview.slice(0, preview.length - quoted.length) + command : preview;
}
