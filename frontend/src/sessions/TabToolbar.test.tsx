// @vitest-environment jsdom
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { useSettingsStore } from '../settings/settings-store';
import { installFakeCore } from '../test-support/fake-core';
import { someSettings } from '../test-support/records';
import { resetConnectionStore, useConnectionStore } from '../connection/connection-store';
import { useHostStore } from '../hosts/host-store';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { leaf } from './pane-tree';
import { resetSessionStore, useSessionStore } from './session-store';
import { newPane, newTab, withMirror, type Pane } from './tab-model';
import { TabToolbar } from './TabToolbar';

function tabWith(first: Partial<Pane>, second?: Partial<Pane>) {
  const tab = newTab('ssh', 'web', newPane('ssh', { hostId: 'h1', ...first }, 'p1'), { id: 't1' });
  if (!second) return tab;
  const layout = { type: 'split' as const, id: 'sp', direction: 'horizontal' as const, ratio: 0.5, first: leaf('p1'), second: leaf('p2') };
  return withMirror({ ...tab, layout, panes: { ...tab.panes, p2: newPane('ssh', second, 'p2') }, focusedPaneId: 'p2' });
}

function show(tab: ReturnType<typeof tabWith>, activeSessionId: string | null = null) {
  useSessionStore.setState({ tabs: [tab], activeTabId: tab.id, activeSessionId });
  renderView(<TabToolbar tab={tab} />);
}

beforeEach(() => {
  resetSessionStore();
  resetConnectionStore();
  useHostStore.setState({ hosts: [aHost({ id: 'h1' })], groups: [], status: 'ready', error: null });
});

describe('TabToolbar', () => {
  it('keeps Disconnect after a split moved the focus to the new empty pane', () => {
    show(tabWith({ sessionId: 's1', status: 'connected' }, {}));
    expect(screen.getByRole('button', { name: 'Disconnect' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Connect' })).toBeNull();
  });

  it('names the direction of each split button', () => {
    show(tabWith({ sessionId: 's1', status: 'connected' }));
    const group = screen.getByRole('group', { name: 'Panes' });
    expect(within(group).getAllByRole('button').map((button) => button.textContent)).toEqual(['Split vertically', 'Split horizontally', 'Close pane']);
  });

  it('disables Connect while the tab reconnects', () => {
    show(tabWith({ sessionId: 's1', status: 'reconnecting' }), 's1');
    expect((screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows its own host's connect error and not another host's", async () => {
    useConnectionStore.setState({ errorByHost: { h2: 'Could not connect to db: refused' } });
    show(tabWith({ status: 'failed' }));
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => useConnectionStore.setState({ errorByHost: { h1: 'Could not connect to web: refused' } }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not connect to web: refused');
  });
});

describe('Close pane', () => {
  const paneIds = () => Object.keys(useSessionStore.getState().tabs[0]!.panes);

  it.each([
    ['a connected pane with the question on', true, 'connected', true],
    ['a connecting pane with the question on', true, 'connecting', true],
    ['a connected pane with the question off', false, 'connected', false],
    ['an ended pane', true, 'disconnected', false],
  ])('asks first for %s: %s', async (_, confirmDisconnect, status, asks) => {
    const core = installFakeCore({ ssh_disconnect: () => null });
    useSettingsStore.setState({ settings: someSettings({ confirmDisconnect }) });
    show(tabWith({ sessionId: 's1', status: 'connected' }, { sessionId: 's2', hostId: 'h1', status }), 's2');
    await userEvent.click(screen.getByRole('button', { name: 'Close pane' }));
    if (asks) {
      expect(await screen.findByText('Close pane?')).toBeTruthy();
      expect(core.calls('ssh_disconnect')).toEqual([]);
      await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      expect(paneIds()).toEqual(['p1', 'p2']);
      expect(core.calls('ssh_disconnect')).toEqual([]);
      await userEvent.click(screen.getByRole('button', { name: 'Close pane' }));
      const dialog = await screen.findByRole('dialog');
      await userEvent.click(within(dialog).getByRole('button', { name: 'Close pane' }));
    } else {
      expect(screen.queryByText('Close pane?')).toBeNull();
    }
    await waitFor(() => expect(paneIds()).toEqual(['p1']));
    expect(core.calls('ssh_disconnect')).toEqual([{ sessionId: 's2' }]);
    expect(useSessionStore.getState().tabs[0]!.focusedPaneId).toBe('p1');
  });
});
