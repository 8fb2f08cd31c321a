// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CommandPalette } from '../palette/CommandPalette';
import { useShortcuts } from '../palette/use-shortcuts';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { SnippetRunDialog } from '../snippets/SnippetRunDialog';
import { useSnippetStore } from '../snippets/snippet-store';
import { registerTerminal } from '../terminal/terminal-registry';
import { installFakeCore } from '../test-support/fake-core';
import { aSnippet } from '../test-support/records';
import { renderView } from '../test-support/render';
import { useDialogStore } from './dialog-store';
import { FileBrowser } from '../files/FileBrowser';
import { useFileBrowserStore } from '../files/file-browser-store';
import type { FileEndpoint } from '../lib/file-commands';
import { TabToolbar } from '../sessions/TabToolbar';
import { useSettingsStore } from '../settings/settings-store';
import { someSettings } from '../test-support/records';
import { listenForWindowClose, useWindowCloseStore, WINDOW_CLOSE_EVENT } from './window-close';
import { WindowCloseDialog } from './WindowCloseDialog';

function Page() {
  useShortcuts();
  return (
    <>
      <CommandPalette />
      <SnippetRunDialog />
    </>
  );
}

// Two open terminals of a split tab, each an emulator's keyboard field as the page has it.
const leave: Array<() => void> = [];
function openTerminal(sessionId: string): HTMLTextAreaElement {
  const field = document.createElement('textarea');
  field.setAttribute('aria-label', `Terminal input ${sessionId}`);
  document.body.appendChild(field);
  leave.push(registerTerminal(sessionId, { textarea: field, focus: () => field.focus() } as unknown as Terminal));
  leave.push(() => field.remove());
  return field;
}

beforeEach(() => {
  installFakeCore({ ssh_write: () => null });
  resetSessionStore();
  const first = newPane('ssh', { sessionId: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' });
  const second = newPane('ssh', { sessionId: 's2', hostId: 'h1', hostLabel: 'web', status: 'connected' });
  const tab = newTab('ssh', 'web', first, { id: 't1' });
  useSessionStore.setState({
    tabs: [{ ...tab, layout: { type: 'split', id: 'sp', direction: 'horizontal', ratio: 0.5, first: { type: 'leaf', id: first.paneId }, second: { type: 'leaf', id: second.paneId } }, panes: { [first.paneId]: first, [second.paneId]: second } }],
    activeTabId: 't1',
    activeSessionId: 's1',
  });
  useDialogStore.setState({ palette: false, snippetRun: null });
  useSnippetStore.setState({ snippets: [aSnippet({ id: 'sn1', name: 'Disk usage', command: 'df -h' })] });
});

afterEach(() => {
  for (const done of leave.splice(0)) done();
});

async function openPaletteFrom(field: HTMLElement): Promise<HTMLElement> {
  field.focus();
  fireEvent.keyDown(field, { key: 'k', ctrlKey: true });
  const search = await screen.findByPlaceholderText('Search hosts, snippets, and actions…');
  await waitFor(() => expect(document.activeElement).toBe(search));
  return search;
}

describe('the keyboard after a dialog over a terminal', () => {
  // The pane whose terminal has the keyboard is the active one once clicked; the palette case
  // keeps the active session elsewhere, as after a click in the sidebar.
  it.each([
    [
      'Escape from the palette',
      's1',
      async (search: HTMLElement) => {
        await userEvent.type(search, '{Escape}');
      },
    ],
    [
      'a snippet run from the palette',
      's2',
      async (search: HTMLElement) => {
        await userEvent.type(search, 'Disk usage{Enter}');
        await userEvent.click(await screen.findByRole('button', { name: 'Run in session' }));
      },
    ],
    [
      'a snippet run cancelled',
      's2',
      async (search: HTMLElement) => {
        await userEvent.type(search, 'Disk usage{Enter}');
        await userEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
      },
    ],
  ])('goes back to the terminal that had it after %s', async (_, active, act) => {
    useSessionStore.setState({ activeSessionId: active });
    renderView(<Page />);
    openTerminal('s1');
    const had = openTerminal('s2');
    await act(await openPaletteFrom(had));
    await waitFor(() => expect(useDialogStore.getState()).toMatchObject({ palette: false, snippetRun: null }));
    await waitFor(() => expect(document.activeElement).toBe(had));
  });

  it('goes to the terminal the snippet was written into', async () => {
    useSessionStore.setState({ activeSessionId: 's2' });
    renderView(<Page />);
    const written = openTerminal('s2');
    const other = openTerminal('s1');
    other.focus();
    written.focus();
    // Opened from a button outside any terminal, as the snippet manager's Run does.
    const button = document.createElement('button');
    document.body.appendChild(button);
    leave.push(() => button.remove());
    button.focus();
    useDialogStore.getState().setSnippetRun('sn1');
    button.remove();
    await userEvent.click(await screen.findByRole('button', { name: 'Run in session' }));
    await waitFor(() => expect(document.activeElement).toBe(written));
  });
});

describe('the keyboard after a question is answered', () => {
  beforeEach(() => {
    useSettingsStore.setState({ settings: someSettings({ confirmDisconnect: true }) });
    useWindowCloseStore.setState({ asking: null, liveCount: 0 });
  });

  const answer = (name: string) => userEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name }));

  it('goes back to the terminal after Cancel in "Close pane?", asked from the toolbar button', async () => {
    renderView(<TabToolbar tab={useSessionStore.getState().tabs[0]!} />);
    openTerminal('s1');
    const had = openTerminal('s2');
    had.focus();
    // The toolbar button takes the keyboard on its click, as it does in the window.
    await userEvent.click(screen.getByRole('button', { name: 'Close pane' }));
    await screen.findByText('Close pane?');
    await answer('Cancel');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(had));
  });

  it('goes to the terminal that had it last after Cancel in the window-close question, asked while the page body had the keyboard', async () => {
    const fake = installFakeCore();
    await listenForWindowClose();
    renderView(<WindowCloseDialog />);
    openTerminal('s1');
    const had = openTerminal('s2');
    had.focus();
    // The window's own close button: the page body holds the keyboard meanwhile.
    had.blur();
    expect(document.activeElement).toBe(document.body);
    act(() => fake.emit(WINDOW_CLOSE_EVENT, { id: 3 }));
    await screen.findByText('Close Korvelt Terminal?');
    await answer('Cancel');
    await waitFor(() => expect(document.activeElement).toBe(had));
  });
});

describe('the keyboard after the delete question in Files', () => {
  const names = { current: ['a.txt', 'b.txt', 'c.txt'] };
  // While held, listings wait: the list still shows the deleted rows, as on a slow server.
  const held: { release: (() => void) | null; gate: Promise<void> | null } = { release: null, gate: null };
  const holdListings = () => {
    held.gate = new Promise<void>((resolve) => (held.release = resolve));
  };
  beforeEach(() => {
    names.current = ['a.txt', 'b.txt', 'c.txt'];
    held.gate = null;
    useFileBrowserStore.setState({ browsers: {} });
    installFakeCore({
      files_transfer: () => ({ files: 1, directories: 0 }),
      files_list: async ({ endpoint }) => {
        if (held.gate) await held.gate;
        const path = (endpoint as FileEndpoint).path || '/work';
        return { path, truncated: false, entries: names.current.map((name) => ({ name, path: `${path}/${name}`, kind: 'file', size: 1 })) };
      },
      files_delete: ({ request }) => {
        const gone = (request as { items: Array<{ name: string }> }).items.map((item) => item.name);
        names.current = names.current.filter((name) => !gone.includes(name));
        return null;
      },
    });
  });
  afterEach(() => useFileBrowserStore.getState().drop('f1'));

  const leftPane = async (listed = 'b.txt') => {
    renderView(<FileBrowser tabId="f1" hostId={null} />);
    const pane = await screen.findByRole('region', { name: 'Left files' });
    await within(pane).findByRole('button', { name: listed });
    return pane;
  };

  // The row that had the keyboard, or the first row once it went with the deleted file.
  it.each([
    ['Cancel', '/work/b.txt'],
    ['Delete', '/work/a.txt'],
  ])('goes back into the list after %s', async (choice, row) => {
    const pane = await leftPane();
    await userEvent.click(within(pane).getByRole('checkbox', { name: 'Select b.txt' }));
    await userEvent.click(within(pane).getByRole('button', { name: 'Delete' }));
    const question = within(pane).getByRole('alertdialog', { name: 'Confirm delete' });
    await userEvent.click(within(question).getByRole('button', { name: choice }));
    await waitFor(() => expect(within(pane).queryByRole('alertdialog')).toBeNull());
    if (choice === 'Delete') await waitFor(() => expect(within(pane).queryByRole('button', { name: 'b.txt' })).toBeNull());
    await waitFor(() => expect(document.activeElement?.closest('[data-testid="file-row"]')?.getAttribute('data-path')).toBe(row));
  });

  it('takes the keyboard into the question, on Cancel', async () => {
    const pane = await leftPane();
    await userEvent.click(within(pane).getByRole('checkbox', { name: 'Select b.txt' }));
    await userEvent.click(within(pane).getByRole('button', { name: 'Delete' }));
    const question = within(pane).getByRole('alertdialog', { name: 'Confirm delete' });
    await waitFor(() => expect(document.activeElement).toBe(within(question).getByRole('button', { name: 'Cancel' })));
  });

  it('stays in the pane once the last file of a folder is deleted and the list has settled', async () => {
    names.current = ['only.txt'];
    const pane = await leftPane('only.txt');
    await userEvent.click(within(pane).getByRole('checkbox', { name: 'Select only.txt' }));
    await userEvent.click(within(pane).getByRole('button', { name: 'Delete' }));
    holdListings();
    await userEvent.click(within(within(pane).getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(within(pane).queryByRole('alertdialog')).toBeNull());
    act(() => held.release?.());
    await within(pane).findByText('This folder is empty.');
    await waitFor(() => expect(document.activeElement?.closest('[data-testid="file-pane"]')).toBe(pane));
  });

  it('goes back to the list copied from once both lists have settled, and a later delete clears "Copied 1 file."', async () => {
    const pane = await leftPane();
    await userEvent.click(within(pane).getByRole('checkbox', { name: 'Select b.txt' }));
    await userEvent.click(screen.getByRole('button', { name: 'Copy to the right' }));
    await screen.findByText('Copied 1 file.');
    await waitFor(() => expect(document.activeElement?.closest('[data-testid="file-pane"]')).toBe(pane));
    await userEvent.click(within(pane).getByRole('checkbox', { name: 'Select c.txt' }));
    await userEvent.click(within(pane).getByRole('button', { name: 'Delete' }));
    await userEvent.click(within(within(pane).getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(within(pane).queryByRole('button', { name: 'c.txt' })).toBeNull());
    expect(screen.queryByText('Copied 1 file.')).toBeNull();
  });
});
