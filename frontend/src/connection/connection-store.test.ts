import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useNotificationStore } from '../frame/notification-store';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { restoreAndPersistTabs } from '../sessions/tab-persistence';
import { TABS_STORAGE_KEY } from '../lib/view-storage';
import { useSettingsStore } from '../settings/settings-store';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { installFakeStorage } from '../test-support/fake-storage';
import { aHost, someSettings } from '../test-support/records';
import { resetConnectionStore, SSH_NEEDS_BRIDGE_MESSAGE, useConnectionStore } from './connection-store';
import { forgetAllPasswords, recallPassword } from './password-memory';

const passwordHost = aHost({ id: 'h1', label: 'web', authMethod: 'password', keyId: null });
const keyHost = aHost({ id: 'h2', label: 'db', authMethod: 'key', keyId: 'key_7' });
const flow = () => useConnectionStore.getState();

beforeEach(() => {
  resetConnectionStore();
  resetSessionStore();
  forgetAllPasswords();
  useSettingsStore.setState({ settings: someSettings() });
});

afterEach(() => {
  resetSessionStore();
  vi.unstubAllGlobals();
});

function coreConnecting(status = 'connected') {
  return installFakeCore({
    ssh_connect: (args) => ({ id: 's1', hostId: (args.request as { hostId: string }).hostId, hostLabel: 'web', status }),
    hosts_touch: (args) => aHost({ id: args.id as string }),
    ssh_disconnect: () => null,
  });
}

describe('connecting a password host', () => {
  it('asks for the password first and sends nothing', async () => {
    const core = coreConnecting();
    await flow().connectHost(passwordHost);
    expect(flow().passwordPrompt?.host.label).toBe('web');
    expect(core.bridge.invoke).not.toHaveBeenCalled();
    flow().cancelPassword();
    expect(flow().passwordPrompt).toBeNull();
    expect(core.bridge.invoke).not.toHaveBeenCalled();
  });

  it('sends the password exactly as typed and keeps it in page memory only, untrimmed', async () => {
    const core = coreConnecting();
    const { store } = installFakeStorage();
    const stopPersisting = restoreAndPersistTabs(false);
    await flow().connectHost(passwordHost);
    await flow().submitPassword('  s3cret ');
    expect(core.calls('ssh_connect')[0]?.request).toMatchObject({ authMethod: 'password', password: '  s3cret ' });
    expect(recallPassword('h1')).toBe('  s3cret ');
    const pane = useSessionStore.getState().tabs[0]?.panes[useSessionStore.getState().tabs[0]!.focusedPaneId];
    expect(pane?.request).not.toHaveProperty('password');
    stopPersisting();
    expect(store.get(TABS_STORAGE_KEY)).toContain('"hostLabel":"web"');
    expect([...store.values()].join('')).not.toContain('s3cret');
  });

  it('uses the remembered password for a later connect and asks again after a disconnect', async () => {
    const core = coreConnecting();
    useSettingsStore.setState({ settings: someSettings({ confirmDisconnect: false }) });
    await flow().connectHost(passwordHost, { password: 'pw' });
    await flow().disconnect('s1');
    expect(recallPassword('h1')).toBeUndefined();
    expect(useNotificationStore.getState().notifications.at(-1)).toMatchObject({ title: 'Disconnected', tone: 'info' });
    await flow().connectHost(passwordHost);
    expect(flow().passwordPrompt).not.toBeNull();
    expect(core.calls('ssh_connect')).toHaveLength(1);
  });
});

describe('the password memory', () => {
  const refusingLogin = (refuse: () => boolean) =>
    installFakeCore({
      ssh_connect: () => {
        if (!refuse()) return { id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' };
        flow().onStatus('s5', 'authenticating');
        flow().onError('s5', 'Authentication failed.');
        flow().onStatus('s5', 'failed', 'authentication');
        throw coreError('CONFLICT', 'Authentication failed.');
      },
      hosts_touch: (args) => aHost({ id: args.id as string }),
    });

  it('does not keep a password the server refused, so the next connect asks again', async () => {
    const core = refusingLogin(() => true);
    await flow().connectHost(passwordHost, { password: 'mistyped' });
    expect(recallPassword('h1')).toBeUndefined();
    await flow().connectHost(passwordHost);
    expect(flow().passwordPrompt?.host.id).toBe('h1');
    expect(core.calls('ssh_connect')).toHaveLength(1);
  });

  it('forgets a kept password once the server refuses it', async () => {
    let refuse = false;
    refusingLogin(() => refuse);
    await flow().connectHost(passwordHost, { password: 'old' });
    expect(recallPassword('h1')).toBe('old');
    refuse = true;
    useSessionStore.getState().removeSession('s1');
    await flow().connectHost(passwordHost);
    expect(recallPassword('h1')).toBeUndefined();
  });

  it('keeps a password that worked when a later connect fails on the network', async () => {
    let refuse = false;
    const core = installFakeCore({
      ssh_connect: () => {
        if (refuse) throw coreError('CONFLICT', 'Could not connect to the remote host.');
        return { id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' };
      },
      hosts_touch: (args) => aHost({ id: args.id as string }),
    });
    await flow().connectHost(passwordHost, { password: 'good' });
    refuse = true;
    useSessionStore.getState().removeSession('s1');
    await flow().connectHost(passwordHost);
    expect(core.calls('ssh_connect')[1]?.request).toMatchObject({ password: 'good' });
    expect(recallPassword('h1')).toBe('good');
  });
});

describe('the connection progress', () => {
  it('sends a key host its saved key and closes the progress on success', async () => {
    const core = coreConnecting();
    await flow().connectHost(keyHost);
    expect(core.calls('ssh_connect')[0]?.request).toEqual({
      hostId: 'h2',
      hostLabel: 'db',
      address: 'web.example.com',
      port: 22,
      username: 'ops',
      authMethod: 'key',
      privateKey: 'key_7',
      cols: 80,
      rows: 24,
    });
    expect(core.calls('hosts_touch')).toEqual([{ id: 'h2' }]);
    expect(flow().progress).toBeNull();
    expect(flow().busy).toBe(false);
  });

  it('keeps the message of an ssh:error event that came before the rejection', async () => {
    installFakeCore({
      ssh_connect: () => {
        flow().onStatus('s9', 'authenticating');
        flow().onError('s9', 'Permission denied (publickey).');
        throw coreError('AUTH', 'Authentication failed.');
      },
    });
    await flow().connectHost(keyHost);
    expect(flow().progress).toMatchObject({ status: 'authenticating', failed: true, error: 'Permission denied (publickey).' });
    expect(flow().errorByHost).toEqual({ h2: 'Permission denied (publickey).' });
  });

  it('keeps each host its own error line and clears it when that host connects again', async () => {
    let fail = true;
    installFakeCore({
      ssh_connect: (args) => {
        const { hostId } = args.request as { hostId: string };
        if (fail) throw coreError('CONFLICT', `Could not reach ${hostId}.`);
        return { id: 's1', hostId, hostLabel: 'db', status: 'connected' };
      },
      hosts_touch: (args) => aHost({ id: args.id as string }),
    });
    await flow().connectHost(keyHost);
    await flow().connectHost(aHost({ id: 'h3', label: 'cache', authMethod: 'key', keyId: 'key_7' }));
    expect(flow().errorByHost).toEqual({ h2: 'Could not reach h2.', h3: 'Could not reach h3.' });
    fail = false;
    await flow().connectHost(keyHost);
    expect(flow().errorByHost).toEqual({ h3: 'Could not reach h3.' });
  });

  it('follows only the first session named while it runs', async () => {
    let release: () => void = () => {};
    installFakeCore({ ssh_connect: () => new Promise((resolve) => (release = () => resolve({ id: 's1', hostId: 'h2', hostLabel: 'db', status: 'connected' }))) });
    const connecting = flow().connectHost(keyHost);
    await Promise.resolve();
    flow().onStatus('s1', 'authenticating');
    flow().onStatus('other', 'failed');
    expect(flow().progress).toMatchObject({ status: 'authenticating', error: null });
    flow().onHostKey({ sessionId: 's1', address: 'db:22', algorithm: 'ssh-ed25519', keyType: 'ed25519', fingerprint: 'SHA256:x', conflict: false });
    expect(flow().progress?.status).toBe('connecting');
    expect(flow().challenge?.sessionId).toBe('s1');
    release();
    await connecting;
  });

  it('a failed status sets "Connection failed." and keeps the step reached', () => {
    useConnectionStore.setState({
      tracking: true,
      progress: { hostLabel: 'db', address: 'db', port: 22, username: 'ops', status: 'connecting', hostKeyAsked: false, failed: false, error: null },
    });
    flow().onStatus('s1', 'authenticating');
    flow().onStatus('s1', 'failed', 'authentication');
    expect(flow().progress).toMatchObject({ status: 'authenticating', failed: true, error: 'Connection failed.' });
  });

  it('marks a rejected host key as the failed step', async () => {
    installFakeCore({
      ssh_connect: () => {
        flow().onHostKey({ sessionId: 's4', address: 'db:22', algorithm: 'ssh-ed25519', keyType: 'ed25519', fingerprint: 'f', conflict: false });
        flow().onError('s4', 'Could not connect to db: the server\'s host key was not trusted');
        flow().onStatus('s4', 'failed', 'host_key');
        throw coreError('CONFLICT', 'Could not connect to the remote host.');
      },
    });
    await flow().connectHost(keyHost);
    expect(flow().progress).toMatchObject({ status: 'connecting', hostKeyAsked: true, failed: true });
  });

  it('refuses outside the desktop shell', async () => {
    await flow().connectHost(keyHost);
    expect(flow().errorByHost.h2).toBe(SSH_NEEDS_BRIDGE_MESSAGE);
  });
});

describe('host-key answers', () => {
  it.each([
    ['trust', true, 'ssh_accept_host_key'],
    ['reject', false, 'ssh_reject_host_key'],
  ])('%s drops the challenge even when the command fails', async (_case, trust, command) => {
    const core = installFakeCore({
      [command]: () => {
        throw coreError('NOT_FOUND', 'Host key challenge was not found.');
      },
    });
    flow().onHostKey({ sessionId: 's1', address: 'db:22', algorithm: 'ssh-ed25519', keyType: 'ed25519', fingerprint: 'f', conflict: false });
    await flow().answerChallenge(trust);
    expect(core.calls(command)).toEqual([{ sessionId: 's1' }]);
    expect(flow().challenge).toBeNull();
  });
});

describe('disconnect', () => {
  it('asks first while the setting says so', async () => {
    coreConnecting();
    await flow().connectHost(keyHost);
    flow().requestDisconnect('s1');
    expect(flow().pendingDisconnect).toBe('s1');
    flow().cancelDisconnect();
    expect(useSessionStore.getState().tabs).toHaveLength(1);
  });
});
