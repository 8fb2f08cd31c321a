// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { useNotificationStore } from '../frame/notification-store';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { aKey } from '../test-support/records';
import { renderView } from '../test-support/render';
import { CLIPBOARD_REFUSED_MESSAGE, KeyManagerDialog } from './KeyManagerDialog';
import { KEY_TOO_LARGE_MESSAGE } from './key-file';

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

  it('refuses a paste or a file far larger than any key at once, without sending it', async () => {
    const core = fakeCore();
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await userEvent.click(await screen.findByRole('button', { name: 'Import existing' }));
    await userEvent.type(screen.getByLabelText('Display name'), 'huge');
    const contents = screen.getByLabelText<HTMLTextAreaElement>('Private key contents');
    fireEvent.change(contents, { target: { value: '-----BEGIN OPENSSH PRIVATE KEY-----\n' + 'A'.repeat(70 * 1024) } });
    expect(await screen.findByText(KEY_TOO_LARGE_MESSAGE)).toBeTruthy();
    expect(contents.value).toBe('');
    await userEvent.upload(document.querySelector<HTMLInputElement>('input[type="file"]')!, new File(['A'.repeat(70 * 1024)], 'core.dump'));
    expect(await screen.findByText(KEY_TOO_LARGE_MESSAGE)).toBeTruthy();
    expect(screen.queryByText('core.dump')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Import key' }));
    expect(await screen.findByText('Paste a private key or choose a key file first.')).toBeTruthy();
    expect(core.calls('keys_import')).toEqual([]);
  });
});

describe('KeyManagerDialog public keys', () => {
  const LINES: Record<string, string> = { k1: 'ssh-ed25519 AAAAC3laptop', k2: 'ssh-rsa AAAAB3work work@box' };

  function coreWithLines() {
    let keys = [aKey({ id: 'k1', name: 'laptop', publicKey: '' }), aKey({ id: 'k2', name: 'work', publicKey: '' })];
    const core = installFakeCore({
      keys_list: () => keys,
      keys_public_key: (args) => LINES[args.id as string],
      keys_create: (args) => {
        const key = aKey({ id: 'k9', name: (args.input as { name: string }).name, publicKey: '' });
        keys = [key, ...keys];
        return key;
      },
      keys_import: (args) => {
        const key = aKey({ id: 'k8', name: (args.input as { name: string }).name, publicKey: '' });
        keys = [key, ...keys];
        return key;
      },
    });
    LINES.k9 = 'ssh-ed25519 AAAAC3fresh';
    LINES.k8 = 'ssh-ed25519 AAAAC3imported';
    return core;
  }

  it.each([
    ['laptop', 'ssh-ed25519 AAAAC3laptop'],
    ['work', 'ssh-rsa AAAAB3work work@box'],
  ])('copies the public line of %s from the list', async (name, line) => {
    const user = userEvent.setup();
    coreWithLines();
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    const copy = await screen.findByRole('button', { name: `Copy public key of ${name}` });
    expect(copy.textContent).toBe('Copy public key');
    await user.click(copy);
    await waitFor(async () => expect(await navigator.clipboard.readText()).toBe(line));
    expect(useNotificationStore.getState().notifications.at(-1)).toMatchObject({ title: 'Public key copied', tone: 'success' });
  });

  it('shows a generated key once with its public line and a copy button', async () => {
    const user = userEvent.setup();
    coreWithLines();
    const view = renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await user.type(await screen.findByLabelText('Display name'), 'fresh');
    await user.click(screen.getByRole('button', { name: 'Generate key' }));
    const shown = await screen.findByRole('region', { name: 'Public key of fresh' });
    expect((within(shown).getByRole('textbox') as HTMLTextAreaElement).value).toBe('ssh-ed25519 AAAAC3fresh');
    await user.click(within(shown).getByRole('button', { name: 'Copy public key' }));
    await waitFor(async () => expect(await navigator.clipboard.readText()).toBe('ssh-ed25519 AAAAC3fresh'));

    // Once: gone after the dialog closes and opens again.
    view.rerender(<KeyManagerDialog open={false} onOpenChange={() => undefined} />);
    view.rerender(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await screen.findByRole('button', { name: 'Copy public key of fresh' });
    expect(screen.queryByRole('region', { name: 'Public key of fresh' })).toBeNull();
  });

  it('shows no public line for an imported key: its owner has it already', async () => {
    const user = userEvent.setup();
    const core = coreWithLines();
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await user.click(await screen.findByRole('button', { name: 'Import existing' }));
    await user.type(screen.getByLabelText('Display name'), 'old');
    await user.type(screen.getByLabelText('Private key contents'), 'key text');
    await user.click(screen.getByRole('button', { name: 'Import key' }));
    await screen.findByRole('button', { name: 'Copy public key of old' });
    expect(core.calls('keys_import')).toHaveLength(1);
    expect(screen.queryByTestId('generated-public-key')).toBeNull();
  });

  it('says so when the clipboard refuses the line', async () => {
    const user = userEvent.setup();
    coreWithLines();
    vi.spyOn(navigator.clipboard, 'writeText').mockRejectedValue(new Error('not allowed'));
    document.execCommand = vi.fn(() => false);
    renderView(<KeyManagerDialog open onOpenChange={() => undefined} />);
    await user.click(await screen.findByRole('button', { name: 'Copy public key of laptop' }));
    expect((await screen.findByRole('alert')).textContent).toBe(CLIPBOARD_REFUSED_MESSAGE);
  });
});
