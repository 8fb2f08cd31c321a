// @vitest-environment jsdom
import { fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useConnectionStore } from '../connection/connection-store';
import { useDialogStore } from '../frame/dialog-store';
import { useHostStore } from '../hosts/host-store';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { useSnippetStore } from '../snippets/snippet-store';
import { useViewStateStore } from '../stores/view-state-store';
import { installFakeCore } from '../test-support/fake-core';
import { aHost, aSnippet } from '../test-support/records';
import { renderView } from '../test-support/render';
import { CommandPalette } from './CommandPalette';
import { useShortcuts } from './use-shortcuts';

function Page() {
  useShortcuts();
  return (
    <>
      <input aria-label="Search hosts" />
      <CommandPalette />
    </>
  );
}

const press = (key: string, mods: Partial<KeyboardEventInit> = {}, target: Element | Window = window) =>
  fireEvent.keyDown(target, { key, ctrlKey: true, ...mods });

beforeEach(() => {
  installFakeCore();
  resetSessionStore();
  useDialogStore.setState({ palette: false, hostEditor: undefined, snippetRun: null, snippetManager: false });
  useHostStore.setState({ hosts: [aHost({ id: 'h1', label: 'web' }), aHost({ id: 'h2', label: 'db', address: 'db.internal' })], groups: [] });
  useSnippetStore.setState({ snippets: [aSnippet({ id: 'sn1', name: 'Disk usage', command: 'df -h' })] });
});

describe('shortcuts', () => {
  it('leaves Ctrl+N to a focused search field but opens the palette there with Ctrl+K', () => {
    renderView(<Page />);
    const field = screen.getByLabelText('Search hosts');
    field.focus();
    expect(press('n', {}, field)).toBe(true);
    expect(useDialogStore.getState().hostEditor).toBeUndefined();
    expect(press('k', {}, field)).toBe(false);
    expect(useDialogStore.getState().palette).toBe(true);
  });

  it.each([
    ['n', {}, () => useDialogStore.getState().hostEditor === null],
    ['S', { shiftKey: true }, () => useDialogStore.getState().snippetManager],
    ['b', {}, () => useViewStateStore.getState().sidebarCollapsed],
  ] as const)('Ctrl+%s outside a field acts', (key, mods, happened) => {
    useViewStateStore.setState({ sidebarCollapsed: false });
    renderView(<Page />);
    expect(press(key, mods, document.body)).toBe(false);
    expect(happened()).toBe(true);
  });

  it('does nothing on Ctrl+W while the active tab holds a connected session', () => {
    const tab = newTab('ssh', 'web', newPane('ssh', { sessionId: 's1', hostId: 'h1', status: 'connected' }), { id: 't1' });
    useSessionStore.setState({ tabs: [tab], activeTabId: 't1', activeSessionId: 's1' });
    renderView(<Page />);
    press('w', {}, document.body);
    expect(useSessionStore.getState().tabs).toHaveLength(1);
  });

  it('moves to the next tab with wrap-around and makes its host active', () => {
    const a = newTab('ssh', 'web', newPane('ssh', { hostId: 'h1', status: 'disconnected' }), { id: 'ta' });
    const b = newTab('ssh', 'db', newPane('ssh', { hostId: 'h2', status: 'disconnected' }), { id: 'tb' });
    useSessionStore.setState({ tabs: [a, b], activeTabId: 'tb', activeSessionId: null });
    renderView(<Page />);
    press('Tab', {}, document.body);
    expect(useSessionStore.getState().activeTabId).toBe('ta');
    expect(useViewStateStore.getState().activeHostId).toBe('h1');
  });
});

describe('command palette', () => {
  it('connects the host chosen with the arrow keys and Enter, and closes', async () => {
    const connectHost = vi.fn(async () => undefined);
    useConnectionStore.setState({ connectHost });
    useDialogStore.setState({ palette: true });
    renderView(<Page />);
    const search = await screen.findByPlaceholderText('Search hosts, snippets, and actions…');
    await userEvent.type(search, 'db.internal');
    expect(screen.getAllByTestId('palette-item')[0]?.textContent).toContain('db.internal');
    // The fuzzy match may keep more than the host; the arrows walk the list and come back.
    await userEvent.type(search, '{ArrowDown}{ArrowUp}{Enter}');
    expect(connectHost).toHaveBeenCalledWith(expect.objectContaining({ id: 'h2' }));
    expect(useDialogStore.getState().palette).toBe(false);
  });

  it('opens the run dialog for a chosen snippet and says when nothing matches', async () => {
    useDialogStore.setState({ palette: true });
    renderView(<Page />);
    const search = await screen.findByPlaceholderText('Search hosts, snippets, and actions…');
    await userEvent.type(search, 'zzzz');
    expect(screen.getByText('No matching commands.')).toBeTruthy();
    await userEvent.clear(search);
    await userEvent.type(search, 'df -h');
    await userEvent.click(screen.getByText('Disk usage'));
    expect(useDialogStore.getState()).toMatchObject({ palette: false, snippetRun: 'sn1' });
  });

  it('lists the actions with their shortcuts first', async () => {
    useDialogStore.setState({ palette: true });
    renderView(<Page />);
    const items = await screen.findAllByTestId('palette-item');
    expect(items[0]?.textContent).toBe('New hostCtrl+N');
    expect(items.map((item) => item.textContent)).toContain('Manage groups');
  });

  describe('with the keyboard in a connected terminal', () => {
    const connected = () => {
      const tab = newTab('ssh', 'web', newPane('ssh', { sessionId: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' }), { id: 't1' });
      useSessionStore.setState({ tabs: [tab], activeTabId: 't1', activeSessionId: 's1', sessions: { s1: { id: 's1', hostId: 'h1', hostLabel: 'web', status: 'connected' } as never } });
    };

    it('offers Connect only where its button is', async () => {
      connected();
      useDialogStore.setState({ palette: true });
      renderView(<Page />);
      await userEvent.type(await screen.findByPlaceholderText('Search hosts, snippets, and actions…'), 'Connect');
      const labels = screen.getAllByTestId('palette-item').map((item) => item.querySelector('span')?.textContent);
      expect(labels).toContain('Disconnect');
      expect(labels).not.toContain('Connect');
    });

    it.each([
      ['Files', () => useSessionStore.getState().tabs.find((tab) => tab.kind === 'sftp')?.linkedSessionId === 's1'],
      ['Port forwards', () => useSessionStore.getState().tabs.find((tab) => tab.kind === 'forwards')?.linkedSessionId === 's1'],
      ['Close pane', () => useDialogStore.getState().closingPane?.tabId === 't1'],
      ['Disconnect', () => useConnectionStore.getState().pendingDisconnect === 's1'],
      ['Split vertically', () => Object.keys(useSessionStore.getState().tabs[0]?.panes ?? {}).length === 2],
    ])('runs %s from the search field, as its button does', async (label, happened) => {
      connected();
      useDialogStore.setState({ palette: true, closingPane: null });
      useConnectionStore.setState({ pendingDisconnect: null });
      renderView(<Page />);
      const search = await screen.findByPlaceholderText('Search hosts, snippets, and actions…');
      await userEvent.type(search, label);
      expect(screen.getAllByTestId('palette-item')[0]?.querySelector('span')?.textContent).toBe(label);
      await userEvent.type(search, '{Enter}');
      expect(useDialogStore.getState().palette).toBe(false);
      expect(happened()).toBe(true);
    });
  });
});
