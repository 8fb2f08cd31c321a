// What the connection progress dialog shows for the one connect the user is waiting for.

/** The last step the connect reached; a failure keeps it, so the step that failed is the one shown. */
export type ProgressStatus = 'connecting' | 'authenticating' | 'opening_pty' | 'connected';

export interface ConnectProgress {
  hostLabel: string | null;
  address: string | null;
  port: number | null;
  username: string | null;
  status: ProgressStatus | 'reconnecting';
  /** The server's host key was put to the user during this connect. */
  hostKeyAsked: boolean;
  failed: boolean;
  error: string | null;
}

export type StepId = 'connecting' | 'host_key' | 'authenticating' | 'opening_pty';
export type StepState = 'done' | 'current' | 'failed' | 'pending';

export const PROGRESS_STEPS: ReadonlyArray<{ id: StepId; label: string }> = [
  { id: 'connecting', label: 'Connecting to server' },
  { id: 'host_key', label: 'Verifying host key' },
  { id: 'authenticating', label: 'Authenticating' },
  { id: 'opening_pty', label: 'Opening terminal' },
];

export const WAITING_FOR_TRUST_LABEL = 'Waiting for host key trust…';

export const isProgressFailed = (progress: ConnectProgress): boolean => progress.failed || progress.error !== null;

function currentStep(progress: ConnectProgress, challengeWaiting: boolean): StepId | null {
  if (progress.status === 'connected') return null;
  if (challengeWaiting) return 'host_key';
  if (progress.status === 'authenticating') return 'authenticating';
  if (progress.status === 'opening_pty' || progress.status === 'reconnecting') return 'opening_pty';
  return 'connecting';
}

function failedStep(progress: ConnectProgress, challengeWaiting: boolean): StepId {
  if (progress.status === 'authenticating' || progress.status === 'opening_pty') return progress.status;
  return challengeWaiting || progress.hostKeyAsked ? 'host_key' : 'connecting';
}

export function progressSteps(progress: ConnectProgress, challengeWaiting: boolean) {
  const failed = isProgressFailed(progress);
  const marked = failed ? failedStep(progress, challengeWaiting) : currentStep(progress, challengeWaiting);
  const markedIndex = marked === null ? PROGRESS_STEPS.length : PROGRESS_STEPS.findIndex((step) => step.id === marked);
  return PROGRESS_STEPS.map((step, index) => {
    const state: StepState =
      index < markedIndex ? 'done' : index > markedIndex ? 'pending' : failed ? 'failed' : 'current';
    const label = step.id === 'host_key' && state === 'current' && challengeWaiting ? WAITING_FOR_TRUST_LABEL : step.label;
    return { id: step.id, label, state };
  });
}

export function progressTitle(progress: ConnectProgress): string {
  return isProgressFailed(progress) ? 'Connection failed' : `Connecting to ${progress.hostLabel || 'host'}`;
}

export function progressPlace(progress: ConnectProgress, challengeWaiting: boolean): string {
  const place =
    progress.address && progress.port !== null
      ? `${progress.address}:${progress.port}`
      : progress.hostLabel || 'remote host';
  const withUser = progress.username ? `${progress.username}@${place}` : place;
  return challengeWaiting && !isProgressFailed(progress) ? `${withUser} — waiting for you to trust the host key.` : withUser;
}
