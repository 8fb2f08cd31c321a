// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useDialogStore } from '../frame/dialog-store';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { aSnippet as someSnippet } from '../test-support/records';
import { renderView } from '../test-support/render';
import { SnippetManagerDialog } from './SnippetManagerDialog';
import { SnippetRunDialog } from './SnippetRunDialog';
import { useSnippetStore } from './snippet-store';

const aSnippet = (fields: Parameters<typeof someSnippet>[0] = {}) => someSnippet({ name: 'Greet', command: 'echo $1 $10 $1', ...fields });

function openLocalTab(status = 'connected') {
  const tab = newTab('local', 'Local', newPane('local', { sessionId: 'l1', hostLabel: 'Local', status }), { id: 'tab-l' });
  useSessionStore.setState({ tabs: [tab], activeTabId: tab.id, activeSessionId: 'l1' });
}

beforeEach(() => {
  resetSessionStore();
  useSnippetStore.setState({ snippets: [], status: 'ready', error: null, pinnedIds: [] });
  useDialogStore.setState({ snippetManager: false, snippetRun: null });
});

describe('running a snippet', () => {
  it('asks for each placeholder once, previews, and writes the command with one line feed', async () => {
    const core = installFakeCore({ local_pty_write: () => null });
    openLocalTab();
    useSnippetStore.setState({ snippets: [aSnippet()] });
    useDialogStore.setState({ snippetRun: 'sn1' });
    renderView(<SnippetRunDialog />);

    const dialog = await screen.findByTestId('snippet-run-dialog');
    expect(dialog.textContent).toContain('This will write into Local.');
    expect(within(dialog).getAllByPlaceholderText(/^Value for \$/)).toHaveLength(1);
    const run = within(dialog).getByRole('button', { name: 'Run in session' }) as HTMLButtonElement;
    expect(run.disabled).toBe(true);
    await userEvent.type(within(dialog).getByPlaceholderText('Value for $1'), 'x');
    expect(within(dialog).getByTestId('snippet-preview').textContent).toBe('echo x $10 x');
    await userEvent.click(run);

    await waitFor(() => expect(core.calls('local_pty_write')).toEqual([{ sessionId: 'l1', data: 'echo x $10 x\n' }]));
    expect(useDialogStore.getState().snippetRun).toBeNull();
  });

  it('warns about a destructive command and refuses a dropped session', async () => {
    installFakeCore();
    openLocalTab('disconnected');
    useSnippetStore.setState({ snippets: [aSnippet({ command: 'sudo reboot\n' })] });
    useDialogStore.setState({ snippetRun: 'sn1' });
    renderView(<SnippetRunDialog />);

    const dialog = await screen.findByTestId('snippet-run-dialog');
    expect(dialog.textContent).toContain('Connect the focused session before running a snippet.');
    expect(within(dialog).getByRole('alert').textContent).toBe('This command looks destructive. Confirm the target before running.');
    expect((within(dialog).getByRole('button', { name: 'Run in session' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows a failed write on the page error line', async () => {
    installFakeCore({
      local_pty_write: () => {
        throw coreError('NOT_FOUND', 'Local terminal was not found.');
      },
    });
    openLocalTab();
    useSnippetStore.setState({ snippets: [aSnippet({ command: 'uptime' })] });
    useDialogStore.setState({ snippetRun: 'sn1' });
    renderView(<SnippetRunDialog />);
    await userEvent.click(await screen.findByRole('button', { name: 'Run in session' }));
    await waitFor(() => expect(useSessionStore.getState().errorBySession.l1).toBe('Local terminal was not found.'));
  });
});

describe('snippet manager', () => {
  it('checks the name on blur, saves with tags, and resets the form', async () => {
    const core = installFakeCore({ snippets_create: (args) => ({ ...aSnippet({ id: 'new' }), ...(args.input as object) }) });
    useDialogStore.setState({ snippetManager: true });
    renderView(<SnippetManagerDialog />);

    const name = await screen.findByLabelText('Name');
    fireEvent.blur(name);
    expect(await screen.findByText('Snippet name is required.')).toBeTruthy();
    fireEvent.change(name, { target: { value: 'Logs' } });
    fireEvent.change(screen.getByLabelText('Command'), { target: { value: 'journalctl -u $1' } });
    const tag = screen.getByPlaceholderText('Add tag');
    for (const text of ['ops', 'OPS']) {
      fireEvent.change(tag, { target: { value: text } });
      fireEvent.keyDown(tag, { key: 'Enter' });
    }
    expect((tag as HTMLInputElement).value).toBe('');
    await userEvent.click(screen.getByRole('button', { name: 'Add snippet' }));

    await waitFor(() => expect(core.calls('snippets_create')).toHaveLength(1));
    expect(core.calls('snippets_create')[0]).toEqual({ input: { name: 'Logs', command: 'journalctl -u $1', description: null, tags: ['ops'] } });
    expect(await screen.findByText('journalctl -u $1')).toBeTruthy();
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('');
  });

  it('deletes only after the confirmation and keeps the list when the core refuses', async () => {
    const core = installFakeCore({
      snippets_delete: () => {
        throw coreError('DATABASE', 'Database is busy.');
      },
    });
    useSnippetStore.setState({ snippets: [aSnippet()] });
    useDialogStore.setState({ snippetManager: true });
    const confirm = vi.fn(() => false);
    vi.stubGlobal('confirm', confirm);
    renderView(<SnippetManagerDialog />);

    await userEvent.click(await screen.findByRole('button', { name: 'Delete Greet' }));
    expect(confirm).toHaveBeenCalledWith('Delete snippet “Greet”? This cannot be undone.');
    expect(core.calls('snippets_delete')).toHaveLength(0);
    confirm.mockReturnValue(true);
    await userEvent.click(screen.getByRole('button', { name: 'Delete Greet' }));
    await waitFor(() => expect(core.calls('snippets_delete')).toHaveLength(1));
    expect(screen.getAllByTestId('snippet-row')).toHaveLength(1);
  });

  it('pins a snippet in local storage and opens its run dialog', async () => {
    installFakeCore();
    useSnippetStore.setState({ snippets: [aSnippet()] });
    useDialogStore.setState({ snippetManager: true });
    renderView(<SnippetManagerDialog />);

    const pin = await screen.findByRole('button', { name: 'Pin Greet' });
    expect(pin.getAttribute('title')).toBe('Pin for workspace');
    await userEvent.click(pin);
    expect(localStorage.getItem('korvelt.snippetPins.v1')).toBe('["sn1"]');
    expect(pin.getAttribute('title')).toBe('Unpin from workspace');
    await userEvent.click(screen.getByRole('button', { name: 'Run Greet' }));
    expect(useDialogStore.getState()).toMatchObject({ snippetManager: false, snippetRun: 'sn1' });
  });
});
