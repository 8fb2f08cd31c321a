import type { ConnectRequest, Host, RememberedRequest } from '../lib/records';

/** The request for a saved host; the password goes along exactly as typed. */
export function buildConnectRequest(host: Host, password?: string): ConnectRequest {
  const request: ConnectRequest = {
    hostId: host.id,
    hostLabel: host.label,
    address: host.address,
    port: host.port,
    username: host.username,
    authMethod: host.authMethod,
    cols: 80,
    rows: 24,
  };
  if (host.authMethod === 'password' && password !== undefined && password !== '') request.password = password;
  if (host.authMethod === 'key' && host.keyId) request.privateKey = host.keyId;
  return request;
}

export function rememberedRequest(request: ConnectRequest): RememberedRequest {
  const remembered: RememberedRequest & { password?: string } = { ...request };
  delete remembered.password;
  return remembered;
}
