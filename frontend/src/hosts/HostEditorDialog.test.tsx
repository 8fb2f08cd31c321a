// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeCore } from '../test-support/fake-core';
import { aHost, aKey } from '../test-support/records';
import { renderView } from '../test-support/render';
import { buildConnectRequest } from '../connection/connect-request';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { HostEditorDialog } from './HostEditorDialog';
import { useHostStore } from './host-store';

beforeEach(() => {
  resetSessionStore();
  useHostStore.setState({ hosts: [], groups: [], status: 'ready', error: null });
});

function fakeCore(keys = [aKey()]) {
  return installFakeCore({
    keys_list: () => keys,
    hosts_update: (args) => ({ ...aHost(), ...(args.input as object), id: args.id }),
    hosts_create: (args) => ({ ...aHost({ id: 'h_new' }), ...(args.input as object) }),
    hosts_delete: () => null,
  });
}

describe('HostEditorDialog', () => {
  it('saves an "agent" host as "agent" when the method was left alone', async () => {
    const core = fakeCore();
    useHostStore.setState({ hosts: [aHost({ id: 'h1', authMethod: 'agent', keyId: null })] });
    renderView(<HostEditorDialog hostId="h1" onClose={() => undefined} />);
    const save = await screen.findByRole('button', { name: 'Save changes' });
    await waitFor(() => expect((save as HTMLButtonElement).disabled).toBe(false));
    await userEvent.click(save);
    await waitFor(() => expect(core.calls('hosts_update')).toHaveLength(1));
    expect(core.calls('hosts_update')[0]).toMatchObject({ id: 'h1', input: { authMethod: 'agent', keyId: null } });
  });

  it('shows the port message and keeps saving disabled for port 0', async () => {
    fakeCore();
    renderView(<HostEditorDialog hostId={null} onClose={() => undefined} />);
    const port = await screen.findByLabelText('Port');
    await userEvent.clear(port);
    await userEvent.type(port, '0');
    expect(await screen.findByText('Port must be at least 1.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Add host' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('selects the only saved key when switching to key authentication', async () => {
    const core = fakeCore([aKey({ id: 'key_9', name: 'deploy' })]);
    renderView(<HostEditorDialog hostId={null} onClose={() => undefined} />);
    await userEvent.click(await screen.findByLabelText('Private key (OS keychain)'));
    const select = await screen.findByLabelText('Private key');
    await waitFor(() => expect((select as HTMLSelectElement).value).toBe('key_9'));
    expect(core.calls('keys_list').length).toBeGreaterThanOrEqual(2);
  });

  it('marks a key that no longer exists as previously selected', async () => {
    fakeCore([]);
    useHostStore.setState({ hosts: [aHost({ id: 'h1', authMethod: 'key', keyId: 'key_gone' })] });
    renderView(<HostEditorDialog hostId="h1" onClose={() => undefined} />);
    const select = await screen.findByLabelText('Private key');
    await waitFor(() => expect(screen.getByRole('option', { name: 'Previously selected key (no longer available)' })).toBeTruthy());
    expect((select as HTMLSelectElement).value).toBe('key_gone');
  });

  it('asks before deleting the host', async () => {
    const core = fakeCore();
    useHostStore.setState({ hosts: [aHost({ id: 'h1' })] });
    renderView(<HostEditorDialog hostId="h1" onClose={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    expect(screen.getByText('Delete this host? This cannot be undone.')).toBeTruthy();
    expect(core.calls('hosts_delete')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Delete host' }));
    await waitFor(() => expect(core.calls('hosts_delete')).toEqual([{ id: 'h1' }]));
  });

  it('says that deleting a host with an open session closes its tab, and closes it', async () => {
    const core = fakeCore();
    core.table.ssh_connect = () => ({ id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' });
    core.table.ssh_disconnect = () => null;
    useHostStore.setState({ hosts: [aHost({ id: 'h1' })] });
    await useSessionStore.getState().openTabForHost(buildConnectRequest(aHost({ id: 'h1' })));
    renderView(<HostEditorDialog hostId="h1" onClose={() => undefined} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    expect(screen.getByRole('group', { name: 'Confirm delete' }).textContent).toContain('Its open tabs close and their sessions are disconnected.');
    await userEvent.click(screen.getByRole('button', { name: 'Delete host' }));
    await waitFor(() => expect(useSessionStore.getState().tabs).toEqual([]));
    expect(core.calls('ssh_disconnect')).toEqual([{ sessionId: 's1' }]);
  });
});
