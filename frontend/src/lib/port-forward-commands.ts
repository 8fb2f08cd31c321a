import { invokeCommand } from './command-client';

// Port-forward rules of saved hosts and the tunnels running on live sessions.

export type PortForwardKind = 'local' | 'remote' | 'dynamic';

/** Every key is sent, so an update never falls back to the core's defaults. */
export interface PortForwardInput {
  hostId: string;
  label: string;
  kind: PortForwardKind;
  bindHost: string;
  bindPort: number;
  targetHost: string | null;
  targetPort: number | null;
  enabled: boolean;
}

export interface PortForwardRule extends PortForwardInput {
  id: string;
}

/** A forward running on a live session. */
export interface PortForwardStatus extends Omit<PortForwardInput, 'hostId' | 'enabled'> {
  forwardId: string;
  status: string;
  error: string | null;
}

export const portForwardsList = (hostId: string | null) => {
  const trimmed = hostId?.trim() ?? '';
  return invokeCommand<PortForwardRule[]>('port_forwards_list', { hostId: trimmed === '' ? null : trimmed });
};
export const portForwardsCreate = (input: PortForwardInput) => invokeCommand<PortForwardRule>('port_forwards_create', { input });
export const portForwardsUpdate = (id: string, input: PortForwardInput) =>
  invokeCommand<PortForwardRule>('port_forwards_update', { id, input });
export const portForwardsDelete = (id: string) => invokeCommand<null>('port_forwards_delete', { id });
export const portForwardsActiveList = (sessionId: string) =>
  invokeCommand<PortForwardStatus[]>('port_forwards_active_list', { sessionId });
export const portForwardsStartSession = (sessionId: string, forwardId: string) =>
  invokeCommand<null>('port_forwards_start_session', { sessionId, forwardId });
export const portForwardsStopSession = (sessionId: string, forwardId: string) =>
  invokeCommand<null>('port_forwards_stop_session', { sessionId, forwardId });
export const portForwardsApplySession = (sessionId: string) => invokeCommand<null>('port_forwards_apply_session', { sessionId });
