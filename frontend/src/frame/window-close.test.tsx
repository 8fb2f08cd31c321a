// @vitest-environment jsdom
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetConnectionStore, useConnectionStore } from '../connection/connection-store';
import type { ConnectProgress } from '../connection/progress-steps';
import { leaf } from '../sessions/pane-tree';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab, withMirror } from '../sessions/tab-model';
import { useSettingsStore } from '../settings/settings-store';
import { installFakeCore } from '../test-support/fake-core';
import { someSettings } from '../test-support/records';
import { renderView } from '../test-support/render';
import { listenForWindowClose, useWindowCloseStore, WINDOW_CLOSE_EVENT } from './window-close';
import { WindowCloseDialog, WINDOW_CLOSE_TITLE } from './WindowCloseDialog';

/** A split SSH tab whose panes have these statuses (each pane holding a session), and a files tab. */
function openTabs(statuses: string[]) {
  const panes = statuses.map((status, i) => newPane('ssh', { sessionId: `s${i}`, hostId: 'h1', status }, `p${i}`));
  const tab = newTab('ssh', 'web', panes[0] ?? newPane('ssh', {}, 'p0'), { id: 't1' });
  const layout = panes.length === 2 ? { type: 'split' as const, id: 'sp', direction: 'vertical' as const, ratio: 0.5, first: leaf('p0'), second: leaf('p1') } : tab.layout;
  const files = newTab('sftp', 'web (SFTP)', newPane('sftp', { hostId: 'h1', status: 'connected' }), { id: 'f1' });
  useSessionStore.setState({
    tabs: [withMirror({ ...tab, layout, panes: Object.fromEntries(panes.map((pane) => [pane.paneId, pane])) }), files],
    activeTabId: 't1',
  });
}

async function closeRequested(id: number) {
  const fake = installFakeCore();
  await listenForWindowClose();
  fake.emit(WINDOW_CLOSE_EVENT, { id });
  return fake.bridge.window.answerClose;
}

beforeEach(() => {
  resetSessionStore();
  resetConnectionStore();
  useWindowCloseStore.setState({ asking: null, liveCount: 0 });
});

describe('closing the window', () => {
  it.each([
    ['no session at all', [], true, 'close'],
    ['only ended sessions', ['disconnected', 'failed'], true, 'close'],
    ['a connected session', ['connected'], true, 'asking'],
    ['a session still connecting', ['disconnected', 'authenticating'], true, 'asking'],
    ['a connected session with the question off', ['connected'], false, 'close'],
    ['a connect the user waits for', [], true, 'asking', 'authenticating'],
    ['a connect that failed', [], true, 'close', 'failed'],
  ])('with %s answers %s', async (_, statuses, confirmDisconnect, answer, connecting?: string) => {
    useSettingsStore.setState({ settings: someSettings({ confirmDisconnect }) });
    openTabs(statuses as string[]);
    if (connecting) {
      const progress: ConnectProgress = { hostLabel: 'web', address: 'web', port: 22, username: 'ops', status: 'authenticating', hostKeyAsked: false, failed: connecting === 'failed', error: null };
      useConnectionStore.setState({ tracking: true, progress });
    }
    const answerClose = await closeRequested(7);
    expect(answerClose.mock.calls).toEqual([[7, answer]]);
    expect(useWindowCloseStore.getState().asking).toBe(answer === 'asking' ? 7 : null);
  });

  it.each([
    ['Cancel', 'keep'],
    ['Close window', 'close'],
  ])('the question answers %s with %s', async (button, answer) => {
    useSettingsStore.setState({ settings: someSettings({ confirmDisconnect: true }) });
    openTabs(['connected', 'connected']);
    const answerClose = await closeRequested(3);
    renderView(<WindowCloseDialog />);
    expect(await screen.findByText(WINDOW_CLOSE_TITLE)).toBeTruthy();
    expect(screen.getByText(/2 active sessions are open/)).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(answerClose.mock.calls).toEqual([[3, 'asking'], [3, answer]]));
    expect(screen.queryByText(WINDOW_CLOSE_TITLE)).toBeNull();
    // Nothing was closed by the page itself: the shell closes the window, and with it the sessions.
    expect(useSessionStore.getState().tabs).toHaveLength(2);
  });
});
