// Port-forward rules as the page edits and shows them.
import type { PortForwardInput, PortForwardKind, PortForwardRule, PortForwardStatus } from '../lib/port-forward-commands';
import { portOf, portProblem } from '../lib/port-text';
import type { Host } from '../lib/records';

export const DEFAULT_BIND_HOST = '127.0.0.1';

/** The form as typed: its ports are the fields' texts, so the form shows what will be saved. */
export interface RuleDraft {
  label: string;
  kind: PortForwardKind;
  bindHost: string;
  bindPort: string;
  targetHost: string;
  targetPort: string;
  enabled: boolean;
}

export const EMPTY_DRAFT: Readonly<RuleDraft> = Object.freeze({
  label: '',
  kind: 'local',
  bindHost: DEFAULT_BIND_HOST,
  bindPort: '',
  targetHost: DEFAULT_BIND_HOST,
  targetPort: '',
  enabled: true,
});

/** The usual ports, shown as the placeholders of a new rule's empty fields. */
export const PORT_EXAMPLES = { bindPort: '8080', targetPort: '80' } as const;

export function draftOfRule(rule: PortForwardRule): RuleDraft {
  return {
    label: rule.label,
    kind: rule.kind,
    bindHost: rule.bindHost,
    bindPort: String(rule.bindPort),
    targetHost: rule.targetHost ?? DEFAULT_BIND_HOST,
    targetPort: String(rule.targetPort ?? 80),
    enabled: rule.enabled,
  };
}

export function inputOfDraft(hostId: string, draft: RuleDraft): PortForwardInput {
  const dynamic = draft.kind === 'dynamic';
  const targetHost = draft.targetHost.trim();
  return {
    hostId,
    label: draft.label.trim(),
    kind: draft.kind,
    bindHost: draft.bindHost.trim() === '' ? DEFAULT_BIND_HOST : draft.bindHost.trim(),
    // A port the draft check missed goes out as 0, which the core refuses, never as another port.
    bindPort: portOf(draft.bindPort) ?? 0,
    targetHost: dynamic || targetHost === '' ? null : targetHost,
    targetPort: dynamic ? null : (portOf(draft.targetPort) ?? 0),
    enabled: draft.enabled,
  };
}

export type PortProblems = Partial<Record<'bindPort' | 'targetPort', string>>;

/** The port fields that hold no port; a dynamic rule has no target port to check. */
export function draftPortProblems(draft: RuleDraft): PortProblems {
  const problems: PortProblems = {};
  const bind = portProblem(draft.bindPort);
  if (bind) problems.bindPort = bind;
  const target = draft.kind === 'dynamic' ? null : portProblem(draft.targetPort);
  if (target) problems.targetPort = target;
  return problems;
}

type Route = Pick<PortForwardRule, 'kind' | 'bindHost' | 'bindPort' | 'targetHost' | 'targetPort'>;

export function ruleSummary(rule: Route): string {
  const bind = `${rule.bindHost}:${rule.bindPort}`;
  const target = rule.targetHost && rule.targetPort ? `${rule.targetHost}:${rule.targetPort}` : null;
  switch (rule.kind) {
    case 'dynamic':
      return `SOCKS ${bind} — not supported`;
    case 'remote':
      return target ? `Server ${bind} → this computer ${target}` : `Server ${bind}`;
    default:
      return target ? `This computer ${bind} → server ${target}` : `This computer ${bind}`;
  }
}

export interface DirectionLabels {
  hint: string;
  bindHost: string;
  bindPort: string;
  targetHost: string;
  targetPort: string;
}

const LOCAL_LABELS: DirectionLabels = {
  hint: 'This computer opens the listen port. SSH connects to the server-side address from the host you are logged into.',
  bindHost: 'Listen address',
  bindPort: 'Listen port',
  targetHost: 'Server-side address',
  targetPort: 'Server-side port',
};

const REMOTE_LABELS: DirectionLabels = {
  hint: 'The server opens the listen port. Incoming connections are delivered to the address on this computer.',
  bindHost: 'Server listen address',
  bindPort: 'Server listen port',
  targetHost: 'Deliver to address',
  targetPort: 'Deliver to port',
};

export const directionLabels = (kind: PortForwardKind): DirectionLabels => (kind === 'remote' ? REMOTE_LABELS : LOCAL_LABELS);

export const isListening = (status: string | undefined): boolean => status === 'active' || status === 'running';

export const tunnelOf = (rule: Pick<PortForwardRule, 'id'>, tunnels: readonly PortForwardStatus[]): PortForwardStatus | undefined =>
  tunnels.find((tunnel) => tunnel.forwardId === rule.id);

export const withError = (status: string, error: string | null | undefined): string => (error ? `${status} · ${error}` : status);

/** What a saved rule's row says of its tunnel: its status, "stopped" on a live session without one, else nothing. */
export function ruleTunnelText(tunnel: PortForwardStatus | undefined, live: boolean): string | null {
  if (tunnel) return withError(tunnel.status, tunnel.error);
  return live ? 'stopped' : null;
}

/** A line of the view's message: a failure is shown in the error tone. */
export interface LineMessage {
  text: string;
  error: boolean;
}

/** The message after a start, once the tunnels were read again; a tunnel that failed is an error. */
export function startOutcome(tunnel: PortForwardStatus | undefined): LineMessage {
  if (tunnel?.status === 'failed') return { text: tunnel.error || 'The tunnel did not start.', error: true };
  if (isListening(tunnel?.status)) return { text: 'Tunnel is listening.', error: false };
  return { text: 'Start requested. The row updates when the session applies it.', error: false };
}

export const hostChoiceLabel = (host: Host): string => `${host.label} (${host.address})`;
