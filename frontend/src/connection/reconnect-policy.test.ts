import { describe, expect, it } from 'vitest';
import type { AuthMethod, RememberedRequest } from '../lib/records';
import type { TabKind } from '../lib/view-storage';
import { nextReconnectAttempt, reconnectAfterDrop, reconnectDelayMs } from './reconnect-policy';

const request = (authMethod: AuthMethod): RememberedRequest => ({
  hostId: 'h1',
  hostLabel: 'web',
  address: 'web.example.com',
  port: 22,
  username: 'ops',
  authMethod,
  privateKey: 'key_1',
  cols: 80,
  rows: 24,
});

const pane = (authMethod: AuthMethod | null, reconnectAttempts = 0, kind: TabKind = 'ssh') => ({
  kind,
  request: authMethod ? request(authMethod) : null,
  reconnectAttempts,
});

describe('reconnectDelayMs', () => {
  it('doubles from one second and stops growing at thirty', () => {
    expect([0, 1, 2, 3, 4, 5, 6].map(reconnectDelayMs)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
  });
});

describe('reconnectAfterDrop', () => {
  it.each([
    ['a network drop of a key host is retried after a second', 'disconnected', 'network', 'key', true, 0, { delayMs: 1000, attempts: 1 }],
    ['an unknown failure of an agent host is retried', 'failed', 'unknown', 'agent', true, 0, { delayMs: 1000, attempts: 1 }],
    ['the third attempt waits four seconds', 'disconnected', 'network', 'key', true, 2, { delayMs: 4000, attempts: 3 }],
    ['the sixth attempt waits thirty seconds', 'failed', 'network', 'key', true, 5, { delayMs: 30000, attempts: 6 }],
    ['six attempts are the most', 'disconnected', 'network', 'key', true, 6, null],
    ['a password host is never retried', 'disconnected', 'network', 'password', true, 0, null],
    ['the user disconnected', 'disconnected', 'user', 'key', true, 0, null],
    ['a refused login is not a drop', 'failed', 'authentication', 'key', true, 0, null],
    ['a host-key failure is not a drop', 'failed', 'host_key', 'key', true, 0, null],
    ['a status without a reason is not a drop', 'disconnected', null, 'key', true, 0, null],
    ['a live status is not a drop', 'connected', 'network', 'key', true, 0, null],
    ['reconnect switched off in the settings', 'disconnected', 'network', 'key', false, 0, null],
  ] as const)('%s', (_case, status, reason, method, enabled, attempts, expected) => {
    expect(reconnectAfterDrop(pane(method, attempts), status, reason, enabled)).toEqual(expected);
  });

  it.each([
    ['no pane holds the session', null],
    ['a pane restored without its request', pane(null)],
    ['a local pane', pane('key', 0, 'local')],
  ])('schedules nothing when %s', (_case, candidate) => {
    expect(reconnectAfterDrop(candidate, 'disconnected', 'network', true)).toBeNull();
  });
});

describe('nextReconnectAttempt', () => {
  it('gives six attempts in a row with the growing delay, then none', () => {
    const delays: number[] = [];
    let attempts = 0;
    for (let next = nextReconnectAttempt(pane('key', attempts), true); next; next = nextReconnectAttempt(pane('key', attempts), true)) {
      delays.push(next.delayMs);
      attempts = next.attempts;
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000]);
    expect(attempts).toBe(6);
  });
});
