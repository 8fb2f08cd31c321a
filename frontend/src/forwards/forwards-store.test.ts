import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PortForwardRule, PortForwardStatus } from '../lib/port-forward-commands';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { EMPTY_DRAFT, type RuleDraft } from './forward-rules';
import { useForwardsStore } from './forwards-store';

const rule: PortForwardRule = {
  id: 'pf-1',
  hostId: 'h1',
  label: 'web',
  kind: 'local',
  bindHost: '127.0.0.1',
  bindPort: 8080,
  targetHost: '127.0.0.1',
  targetPort: 80,
  enabled: true,
};
const WEB_DRAFT: RuleDraft = { ...EMPTY_DRAFT, label: 'web', bindPort: '8080', targetPort: '80' };
const listening: PortForwardStatus = { ...rule, forwardId: 'pf-1', status: 'active', error: null };

// A core whose active list answers with what the test put there.
function fakeForwardCore(tunnels: PortForwardStatus[]) {
  const state = { tunnels };
  const core = installFakeCore({
    port_forwards_list: () => [rule],
    port_forwards_create: () => rule,
    port_forwards_update: () => rule,
    port_forwards_active_list: () => state.tunnels,
    port_forwards_start_session: () => null,
    port_forwards_stop_session: () => null,
  });
  return { ...core, state };
}

const store = () => useForwardsStore.getState();

beforeEach(() => {
  useForwardsStore.setState({ rulesByHost: {}, tunnelsBySession: {}, settle: async () => undefined });
});

afterEach(() => vi.unstubAllGlobals());

describe('saving a rule', () => {
  it('restarts the live tunnel of an edited rule once, stop before start', async () => {
    const core = fakeForwardCore([listening]);
    await store().loadTunnels('s1');
    const outcome = await store().saveRule('h1', 'pf-1', { ...WEB_DRAFT, bindPort: '8081' }, 's1');
    expect(outcome).toBe('restarted');
    const order = core.bridge.invoke.mock.calls.map(([name]) => name).filter((name) => name.includes('_session'));
    expect(order).toEqual(['port_forwards_stop_session', 'port_forwards_start_session']);
    expect(core.calls('port_forwards_update')[0]).toEqual({
      id: 'pf-1',
      input: { hostId: 'h1', label: 'web', kind: 'local', bindHost: '127.0.0.1', bindPort: 8081, targetHost: '127.0.0.1', targetPort: 80, enabled: true },
    });
  });

  it.each([
    ['an edit while the tunnel is stopped', 'pf-1', [], 's1', 'updated'],
    ['an edit with no live session', 'pf-1', [listening], null, 'updated'],
    ['a new rule', null, [listening], 's1', 'created'],
  ] as const)('leaves the tunnels alone for %s', async (_case, editingId, tunnels, session, outcome) => {
    const core = fakeForwardCore([...tunnels]);
    await store().loadTunnels('s1');
    expect(await store().saveRule('h1', editingId, WEB_DRAFT, session)).toBe(outcome);
    expect(core.calls('port_forwards_stop_session')).toEqual([]);
    expect(core.calls('port_forwards_start_session')).toEqual([]);
  });

  it('keeps the rule list as it was when the core refuses the rule', async () => {
    const core = fakeForwardCore([]);
    await store().loadRules('h1');
    core.table.port_forwards_create = () => {
      throw coreError('VALIDATION', 'Bind port must be between 1 and 65535.');
    };
    await expect(store().saveRule('h1', null, { ...WEB_DRAFT, label: 'x' }, null)).rejects.toThrow('Bind port must be between 1 and 65535.');
    expect(store().rulesByHost.h1).toEqual([rule]);
  });
});

describe('starting a tunnel', () => {
  it.each([
    ['one the session took up', [listening], 'Tunnel is listening.', false],
    ['one that failed, as an error', [{ ...listening, status: 'failed', error: 'Address already in use' }], 'Address already in use', true],
    ['one the session has not reached yet', [], 'Start requested. The row updates when the session applies it.', false],
  ])('reports %s', async (_case, after, text, error) => {
    const core = fakeForwardCore([]);
    useForwardsStore.setState({
      settle: async () => {
        core.state.tunnels = after;
      },
    });
    expect(await store().start('s1', 'pf-1')).toEqual({ text, error });
  });

  it('keeps the last tunnels read when a poll fails', async () => {
    const core = fakeForwardCore([listening]);
    await store().loadTunnels('s1');
    core.table.port_forwards_active_list = () => {
      throw coreError('NOT_FOUND', 'Session was not found.');
    };
    await store().loadTunnels('s1');
    expect(store().tunnelsBySession.s1).toEqual([listening]);
  });
});
