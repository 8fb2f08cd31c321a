// @vitest-environment jsdom
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetSessionStore } from '../sessions/session-store';
import { installFakeCore } from '../test-support/fake-core';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { resetConnectionStore, useConnectionStore } from './connection-store';
import { HostKeyDialog } from './HostKeyDialog';
import { forgetAllPasswords } from './password-memory';
import { PasswordPrompt } from './PasswordPrompt';

beforeEach(() => {
  resetConnectionStore();
  resetSessionStore();
  forgetAllPasswords();
});

const challenge = (conflict: boolean) => ({
  sessionId: 's1',
  address: 'web.example.com:22',
  algorithm: 'ssh-ed25519',
  keyType: 'ed25519',
  fingerprint: 'SHA256:abc',
  conflict,
});

describe('PasswordPrompt', () => {
  it('keeps "Connect" disabled while empty and sends nothing when cancelled', async () => {
    const core = installFakeCore({});
    renderView(<PasswordPrompt />);
    await useConnectionStore.getState().connectHost(aHost({ label: 'web', authMethod: 'password', keyId: null }));
    expect(await screen.findByText('Password for web')).toBeTruthy();
    const connect = screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    await userEvent.type(screen.getByLabelText('Password'), 'x');
    expect(connect.disabled).toBe(false);
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(core.bridge.invoke).not.toHaveBeenCalled();
    expect(useConnectionStore.getState().passwordPrompt).toBeNull();
  });

  it('sends the password with its blanks', async () => {
    const core = installFakeCore({ ssh_connect: () => ({ id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' }), hosts_touch: () => aHost() });
    renderView(<PasswordPrompt />);
    await useConnectionStore.getState().connectHost(aHost({ id: 'h1', label: 'web', authMethod: 'password', keyId: null }));
    await userEvent.type(await screen.findByLabelText('Password'), ' pw ');
    await userEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(core.calls('ssh_connect')[0]?.request).toMatchObject({ password: ' pw ' }));
  });
});

describe('HostKeyDialog', () => {
  it('asks a first-time question and trusts on request', async () => {
    const core = installFakeCore({ ssh_accept_host_key: () => null });
    useConnectionStore.getState().onHostKey(challenge(false));
    renderView(<HostKeyDialog />);
    expect(screen.getByText('Trust this host for the first time?')).toBeTruthy();
    expect(screen.getByTestId('host-key-fingerprint').textContent).toBe('SHA256:abc');
    await userEvent.click(screen.getByRole('button', { name: 'Trust & connect' }));
    await waitFor(() => expect(core.calls('ssh_accept_host_key')).toEqual([{ sessionId: 's1' }]));
    expect(useConnectionStore.getState().challenge).toBeNull();
  });

  it('accepts a changed key only once the box is ticked', async () => {
    const core = installFakeCore({ ssh_accept_host_key: () => null });
    useConnectionStore.getState().onHostKey(challenge(true));
    renderView(<HostKeyDialog />);
    const replace = screen.getByRole('button', { name: 'Replace trusted key & connect' }) as HTMLButtonElement;
    expect(replace.disabled).toBe(true);
    await userEvent.click(screen.getByRole('checkbox'));
    expect(replace.disabled).toBe(false);
    await userEvent.click(replace);
    await waitFor(() => expect(core.calls('ssh_accept_host_key')).toHaveLength(1));
  });

  it('rejects on Escape', async () => {
    const core = installFakeCore({ ssh_reject_host_key: () => null });
    useConnectionStore.getState().onHostKey(challenge(true));
    renderView(<HostKeyDialog />);
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(core.calls('ssh_reject_host_key')).toEqual([{ sessionId: 's1' }]));
  });
});
