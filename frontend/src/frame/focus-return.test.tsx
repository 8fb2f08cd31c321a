// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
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
