// @vitest-environment jsdom
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useNotificationStore } from '../frame/notification-store';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { aKey } from '../test-support/records';
import { renderView } from '../test-support/render';
import { KeyManagerDialog } from './KeyManagerDialog';

function fakeCore() {
  let keys = [aKey({ id: 'k1', name: 'laptop' })];
  return installFakeCore({
    keys_list: () => keys,
    keys_delete: (args) => {
      keys = keys.filter((key) => key.id !== args.id);
      return null;
    },
  });
}

describe('KeyManagerDialog', () => {
  it('asks before deleting a key and deletes only on confirmation', async () => {
    const core = fakeCore();
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Delete laptop' }));
    expect(screen.getByText('Delete laptop?')).toBeTruthy();
    expect(core.calls('keys_delete')).toHaveLength(0);

    await userEvent.click(screen.getByRole('button', { name: 'Delete key' }));
    await waitFor(() => expect(core.calls('keys_delete')).toEqual([{ id: 'k1' }]));
    expect(await screen.findByText('No keys yet.')).toBeTruthy();
  });

  it('sends nothing when the question is cancelled', async () => {
    const core = fakeCore();
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Delete laptop' }));
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(core.calls('keys_delete')).toHaveLength(0);
    expect(screen.getByRole('button', { name: 'Delete laptop' })).toBeTruthy();
  });

  it('shows the core refusal of a key still in use', async () => {
    const core = fakeCore();
    core.table.keys_delete = () => {
      throw coreError('VALIDATION', 'This key is assigned to: web. Change those hosts to another key first, or re-import the private key file to restore it.');
    };
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Delete laptop' }));
    await userEvent.click(screen.getByRole('button', { name: 'Delete key' }));
    expect((await screen.findByRole('alert')).textContent).toContain('This key is assigned to: web.');
  });

  it('generates a key under the trimmed name and lists it', async () => {
    const core = fakeCore();
    core.table.keys_create = (args) => aKey({ id: 'k2', name: (args.input as { name: string }).name });
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Generate key' }));
    expect(await screen.findByText('Give the key a name first.')).toBeTruthy();
    await userEvent.type(screen.getByLabelText('Display name'), '  work  ');
    await userEvent.click(screen.getByRole('button', { name: 'Generate key' }));
    await waitFor(() => expect(core.calls('keys_create')).toEqual([{ input: { name: 'work' } }]));
  });

  it('imports a chosen key file, names it after the file and confirms with a notification', async () => {
    const core = fakeCore();
    core.table.keys_import = (args) => aKey({ id: 'k3', name: (args.input as { name: string }).name });
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Import existing' }));
    const file = new File(['-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----\n'], 'server.PEM');
    await userEvent.upload(document.querySelector<HTMLInputElement>('input[type="file"]')!, file);
    expect(await screen.findByText('server.PEM')).toBeTruthy();
    // The action sits in the dialog's footer, outside the form it submits.
    const action = screen.getByRole('button', { name: 'Import key' });
    expect(action.closest('footer')).toBeTruthy();
    await userEvent.click(action);
    await waitFor(() =>
      expect(core.calls('keys_import')).toEqual([
        { input: { name: 'server', privateKey: '-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----' } },
      ]),
    );
    expect(useNotificationStore.getState().notifications.at(-1)).toMatchObject({ title: 'Key imported', tone: 'success' });
  });
});
