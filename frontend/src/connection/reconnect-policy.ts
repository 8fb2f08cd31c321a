// When a dropped SSH session is reconnected without the user: up to six attempts with a growing
// delay, for key and agent hosts only (a password is never kept for a retry).
import type { RememberedRequest } from '../lib/records';
import type { TabKind } from '../lib/view-storage';

export const RECONNECT_BASE_DELAY_MS = 1000;
export const RECONNECT_MAX_DELAY_MS = 30000;
export const RECONNECT_MAX_ATTEMPTS = 6;

/** min(1000 × 2^n, 30000): 1000, 2000, 4000, 8000, 16000, 30000 for n = 0 … 5. */
export const reconnectDelayMs = (attempts: number): number =>
  Math.min(RECONNECT_BASE_DELAY_MS * 2 ** attempts, RECONNECT_MAX_DELAY_MS);

export interface ReconnectCandidate {
  kind: TabKind;
  request: RememberedRequest | null;
  reconnectAttempts: number;
}

export interface ScheduledAttempt {
  delayMs: number;
  /** The pane's attempt count once this attempt is scheduled. */
  attempts: number;
}

/** Whether a status event reports a drop that is not the user's doing. */
export function isUnexpectedDrop(status: string, reason: string | null | undefined): boolean {
  return (status === 'disconnected' || status === 'failed') && typeof reason === 'string' && reason !== 'user';
}

/** The next attempt for a pane, or null when none is due. */
export function nextReconnectAttempt(pane: ReconnectCandidate | null, reconnectEnabled: boolean): ScheduledAttempt | null {
  if (!reconnectEnabled || !pane || pane.kind !== 'ssh') return null;
  if (!pane.request || pane.request.authMethod === 'password') return null;
  if (pane.reconnectAttempts >= RECONNECT_MAX_ATTEMPTS) return null;
  return { delayMs: reconnectDelayMs(pane.reconnectAttempts), attempts: pane.reconnectAttempts + 1 };
}

/**
 * The attempt a status event gives the pane of its session: only a drop that the user did not
 * cause, for a network or unknown reason, qualifies.
 */
export function reconnectAfterDrop(
  pane: ReconnectCandidate | null,
  status: string,
  reason: string | null | undefined,
  reconnectEnabled: boolean,
): ScheduledAttempt | null {
  if (!isUnexpectedDrop(status, reason) || (reason !== 'network' && reason !== 'unknown')) return null;
  return nextReconnectAttempt(pane, reconnectEnabled);
}
