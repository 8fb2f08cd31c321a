// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PortForwardRule, PortForwardStatus } from '../lib/port-forward-commands';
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

  describe('a tunnel that cannot bind', () => {
    const web: PortForwardRule = { ...socks, id: 'pf-web', label: 'web', kind: 'local', bindPort: 8080, targetHost: '127.0.0.1', targetPort: 80, enabled: true };
    const failed: PortForwardStatus = { ...web, forwardId: 'pf-web', status: 'failed', error: 'Could not bind 127.0.0.1:8080: Address already in use' };

    // A session that fails every start of the rule and forgets the tunnel when it is stopped.
    function bindingCore(tunnels: PortForwardStatus[]) {
      const state = { rules: [web], tunnels };
      const core = installFakeCore({
        port_forwards_list: () => state.rules,
        port_forwards_active_list: () => state.tunnels,
        port_forwards_start_session: () => {
          state.tunnels = [failed];
          return null;
        },
        port_forwards_stop_session: ({ forwardId }) => {
          state.tunnels = state.tunnels.filter((tunnel) => tunnel.forwardId !== forwardId);
          return null;
        },
        port_forwards_delete: ({ id }) => {
          state.rules = state.rules.filter((rule) => rule.id !== id);
          return null;
        },
      });
      return { core, state };
    }

    async function showLive(tunnels: PortForwardStatus[]) {
      const fake = bindingCore(tunnels);
      useForwardsStore.setState({ settle: async () => undefined });
      connectSession('connected');
      renderView(<ForwardsView hostId="h1" linkedSessionId="s1" />);
      await act(() => vi.advanceTimersByTimeAsync(0));
      return fake;
    }

    it('reports the failed start in the error tone', async () => {
      await showLive([]);
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Start' })));
      const message = screen.getByTestId('forwards-message');
      expect(message.textContent).toBe('Could not bind 127.0.0.1:8080: Address already in use');
      expect(message.getAttribute('role')).toBe('alert');
      expect(message.className).toContain('text-danger');
      expect(message.className).not.toContain('text-success');
    });

    it('takes the failed tunnel out of Active tunnels once its rule is deleted', async () => {
      const { core } = await showLive([failed]);
      expect(within(screen.getByRole('region', { name: 'Active tunnels' })).getByText('web')).toBeTruthy();
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Delete web' })));
      expect(core.calls('port_forwards_stop_session')).toEqual([{ sessionId: 's1', forwardId: 'pf-web' }]);
      expect(screen.queryByRole('region', { name: 'Active tunnels' })).toBeNull();
      expect(screen.getByTestId('forwards-message').textContent).toBe('Port forward removed.');
      expect(screen.getByText('No saved rules for this host yet.')).toBeTruthy();
    });

    it('keeps the keyboard in the view once the rule deleted from its row is gone', async () => {
      await showLive([failed]);
      const remove = screen.getByRole('button', { name: 'Delete web' });
      remove.focus();
      await act(async () => fireEvent.click(remove));
      expect(screen.getByText('No saved rules for this host yet.')).toBeTruthy();
      expect(document.activeElement).not.toBe(document.body);
      expect(document.activeElement?.closest('[data-testid="forwards-view"]')).toBeTruthy();
    });

    it('still removes the rule when the session cannot stop its tunnel', async () => {
      const { core } = await showLive([failed]);
      core.table.port_forwards_stop_session = () => {
        throw 'Session was not found.';
      };
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Delete web' })));
      expect(screen.getByTestId('forwards-message').textContent).toBe('Port forward removed.');
      expect(screen.getByText('No saved rules for this host yet.')).toBeTruthy();
    });
  });
});

describe('the port fields of a new rule', () => {
  async function showForm() {
    const core = installFakeCore({ port_forwards_list: () => [], port_forwards_create: ({ input }) => ({ ...socks, ...(input as object), id: 'pf-new' }) });
    renderView(<ForwardsView hostId="h1" linkedSessionId={null} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'rdp' } });
    fireEvent.change(screen.getByLabelText('Listen port'), { target: { value: '13389' } });
    return core;
  }
  const typePort = (text: string) => fireEvent.change(screen.getByLabelText('Server-side port'), { target: { value: text } });
  const addForward = () => act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add forward' })));

  it('start empty, so what is typed is all they hold', async () => {
    await showForm();
    expect((screen.getByLabelText('Server-side port') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['8033399', 'Port must be at most 65535.'],
    ['65536', 'Port must be at most 65535.'],
    ['0', 'Port must be at least 1.'],
    ['abc', 'Port must be a number.'],
  ])('refuse %s with a message under the field and save nothing', async (text, problem) => {
    const core = await showForm();
    typePort(text);
    const field = screen.getByLabelText('Server-side port') as HTMLInputElement;
    expect(field.value).toBe(text);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(document.getElementById(field.getAttribute('aria-describedby')!)?.textContent).toBe(problem);
    await addForward();
    expect(core.calls('port_forwards_create')).toEqual([]);
  });

  it('save 22 as typed', async () => {
    const core = await showForm();
    typePort('22');
    await addForward();
    expect(core.calls('port_forwards_create')).toEqual([
      { input: { hostId: 'h1', label: 'rdp', kind: 'local', bindHost: '127.0.0.1', bindPort: 13389, targetHost: '127.0.0.1', targetPort: 22, enabled: true } },
    ]);
  });

  it('show the problem of a field left empty once a save was refused', async () => {
    const core = await showForm();
    expect(screen.queryByText('Port must be a number.')).toBeNull();
    await addForward();
    expect(screen.getByText('Port must be a number.')).toBeTruthy();
    expect(core.calls('port_forwards_create')).toEqual([]);
  });
});
