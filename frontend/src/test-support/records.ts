import type { Group, Host, Settings, Snippet, SshKey } from '../lib/records';
import { DEFAULT_SETTINGS } from '../settings/settings-store';

export function aHost(fields: Partial<Host> = {}): Host {
  return {
    id: 'h1',
    label: 'web',
    address: 'web.example.com',
    port: 22,
    username: 'ops',
    groupId: null,
    tags: [],
    notes: null,
    authMethod: 'key',
    keyId: 'key_1',
    color: null,
    proxyJumpHostId: null,
    sortOrder: 0,
    createdAt: 1_700_000_000,
    updatedAt: 1_700_000_000,
    lastUsedAt: null,
    ...fields,
  };
}

export function aGroup(fields: Partial<Group> = {}): Group {
  return { id: 'g1', name: 'Production', color: null, sortOrder: 0, createdAt: 1, updatedAt: 1, ...fields };
}

export function aKey(fields: Partial<SshKey> = {}): SshKey {
  return {
    id: 'key_1',
    name: 'laptop',
    fingerprint: 'SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG',
    algorithm: 'ed25519',
    publicKey: 'ssh-ed25519 AAAA laptop',
    keychainAccount: 'key:key_1',
    createdAt: 1,
    keychainAvailable: true,
    ...fields,
  };
}

export function someSettings(fields: Partial<Settings> = {}): Settings {
  return { ...DEFAULT_SETTINGS, ...fields };
}

export function aSnippet(fields: Partial<Snippet> = {}): Snippet {
  return {
    id: 'sn1',
    name: 'Restart nginx',
    command: 'sudo systemctl restart nginx',
    description: null,
    tags: [],
    sortOrder: 0,
    createdAt: 1,
    updatedAt: 1,
    ...fields,
  };
}
