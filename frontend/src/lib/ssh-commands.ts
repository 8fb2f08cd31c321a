import { invokeCommand } from './command-client';
import type { ConnectRequest, SessionInfo, SshKey } from './records';

export const SSH_DATA_EVENT = 'ssh:data';
export const SSH_STATUS_EVENT = 'ssh:status';
export const SSH_ERROR_EVENT = 'ssh:error';
export const SSH_HOST_KEY_EVENT = 'ssh:host-key';
export const SSH_REMOVED_EVENT = 'ssh:removed';

export interface KnownHost {
  id: string;
  address: string;
  algorithm: string;
  fingerprint: string;
  keyType: string;
  firstSeenAt: number;
  lastSeenAt: number;
}

export const sshConnect = (request: ConnectRequest) => invokeCommand<SessionInfo>('ssh_connect', { request });
export const sshWrite = (sessionId: string, data: string) => invokeCommand<null>('ssh_write', { sessionId, data });
export const sshResize = (sessionId: string, cols: number, rows: number) =>
  invokeCommand<null>('ssh_resize', { sessionId, cols, rows });
export const sshDisconnect = (sessionId: string) => invokeCommand<null>('ssh_disconnect', { sessionId });
export const sshAcceptHostKey = (sessionId: string) => invokeCommand<null>('ssh_accept_host_key', { sessionId });
export const sshRejectHostKey = (sessionId: string) => invokeCommand<null>('ssh_reject_host_key', { sessionId });
export const sessionsList = () => invokeCommand<SessionInfo[]>('sessions_list');

export const keysList = () => invokeCommand<SshKey[]>('keys_list');
export const keysCreate = (name: string) => invokeCommand<SshKey>('keys_create', { input: { name } });
export const keysImport = (name: string, privateKey: string) =>
  invokeCommand<SshKey>('keys_import', { input: { name, privateKey } });
export const keysRename = (id: string, name: string) => invokeCommand<SshKey>('keys_rename', { input: { id, name } });
export const keysDelete = (id: string) => invokeCommand<null>('keys_delete', { id });
export const keysPublicKey = (id: string) => invokeCommand<string>('keys_public_key', { id });
export const knownHostsList = () => invokeCommand<KnownHost[]>('known_hosts_list');
export const knownHostsRemove = (id: string) => invokeCommand<null>('known_hosts_remove', { id });
