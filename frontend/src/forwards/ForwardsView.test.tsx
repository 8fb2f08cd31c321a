// @vitest-environment jsdom
import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PortForwardRule } from '../lib/port-forward-commands';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { ForwardsView } from './ForwardsView';
import { useForwardsStore } from './forwards-store';

const socks: PortForwardRule = {
  id: 'pf-socks',
  hostId: 'h1',
  label: 'socks',
  kind: 'dynamic',
  bindHost: '127.0.0.1',
  bindPort: 1080,
  targetHost: null,
  targetPort: null,
  enabled: false,
};

function liveCore() {
  return installFakeCore({ port_forwards_list: () => [socks], port_forwards_active_list: () => [] });
}

const connectSession = (status: string) =>
  useSessionStore.setState({ sessions: { s1: { id: 's1', hostId: 'h1', hostLabel: 'web', status } } });

beforeEach(() => {
  vi.useFakeTimers();
  resetSessionStore();
  useForwardsStore.setState({ rulesByHost: {}, tunnelsBySession: {} });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the forwards tab', () => {
  it('stops polling and shows the hint once its session disconnects', async () => {
    const core = liveCore();
    connectSession('connected');
    renderView(<ForwardsView hostId="h1" linkedSessionId="s1" />);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    const polled = core.calls('port_forwards_active_list').length;
    expect(polled).toBeGreaterThanOrEqual(2);

    await act(async () => connectSession('disconnected'));
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(core.calls('port_forwards_active_list')).toHaveLength(polled);
    expect(screen.getByTestId('forwards-live-hint').textContent).toBe(
      'Linked SSH session is not connected. Reconnect the terminal tab to manage live tunnels.',
    );
    expect(screen.queryByRole('button', { name: 'Apply enabled' })).toBeNull();
  });

  it('summarises a dynamic rule as SOCKS and keeps its Start disabled', async () => {
    liveCore();
    connectSession('connected');
    renderView(<ForwardsView hostId="h1" linkedSessionId="s1" />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId('rule-row').textContent).toContain('SOCKS 127.0.0.1:1080 — not supported · disabled');
    const start = screen.getByRole('button', { name: 'Start' });
    expect(start.hasAttribute('disabled')).toBe(true);
    expect(start.getAttribute('title')).toBe('Dynamic SOCKS is not supported');
  });

  it('tells how to reach live tunnels when opened without a session', async () => {
    const core = liveCore();
    renderView(<ForwardsView hostId="h1" linkedSessionId={null} />);
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(core.calls('port_forwards_active_list')).toEqual([]);
    expect(screen.getByTestId('forwards-live-hint').textContent).toContain('Open this panel from a connected SSH tab');
  });
});
