import { describe, expect, it } from 'vitest';
import type { PortForwardRule, PortForwardStatus } from '../lib/port-forward-commands';
import { draftOfRule, draftPortProblems, EMPTY_DRAFT, inputOfDraft, ruleSummary, ruleTunnelText, startOutcome } from './forward-rules';

const rule = (fields: Partial<PortForwardRule> = {}): PortForwardRule => ({
  id: 'pf-1',
  hostId: 'h1',
  label: 'db',
  kind: 'local',
  bindHost: '127.0.0.1',
  bindPort: 5432,
  targetHost: 'db.internal',
  targetPort: 5432,
  enabled: true,
  ...fields,
});

const tunnel = (status: string, error: string | null = null): PortForwardStatus => {
  const { id, hostId: _host, enabled: _enabled, ...route } = rule();
  return { ...route, forwardId: id, status, error };
};

describe('typed ports', () => {
  it.each([
    ['a port', '5433', null],
    ['digits typed after an old port', '8033399', 'Port must be at most 65535.'],
    ['just past the range', '65536', 'Port must be at most 65535.'],
    ['0', '0', 'Port must be at least 1.'],
    ['letters', 'abc', 'Port must be a number.'],
    ['an emptied field', '', 'Port must be a number.'],
    ['a fraction', '22.9', 'Port must be a whole number.'],
    ['a hexadecimal number', '0x50', 'Port must be a number.'],
    ['an exponent', '1e3', 'Port must be a number.'],
    ['a plus sign', '+80', 'Port must be a number.'],
    ['22', '22', null],
    ['the top of the range', '65535', null],
  ])('%s', (_case, text, problem) => {
    const draft = { ...EMPTY_DRAFT, bindPort: '8080', targetPort: text };
    expect(draftPortProblems(draft)).toEqual(problem ? { targetPort: problem } : {});
  });

  it('checks no target port on a dynamic rule', () => {
    expect(draftPortProblems({ ...EMPTY_DRAFT, kind: 'dynamic', bindPort: '1080' })).toEqual({});
  });

  it('starts a new rule with empty port fields, so typing replaces nothing', () => {
    expect(EMPTY_DRAFT).toMatchObject({ bindPort: '', targetPort: '' });
  });
});

describe('rule summaries', () => {
  it.each([
    ['a local rule', rule(), 'This computer 127.0.0.1:5432 → server db.internal:5432'],
    ['a local rule without a target', rule({ targetHost: null, targetPort: null }), 'This computer 127.0.0.1:5432'],
    ['a remote rule', rule({ kind: 'remote', bindHost: '0.0.0.0', bindPort: 9000, targetHost: 'localhost', targetPort: 3000 }), 'Server 0.0.0.0:9000 → this computer localhost:3000'],
    ['a remote rule without a target', rule({ kind: 'remote', targetHost: null }), 'Server 127.0.0.1:5432'],
    ['a dynamic rule', rule({ kind: 'dynamic', bindPort: 1080, targetHost: null, targetPort: null }), 'SOCKS 127.0.0.1:1080 — not supported'],
  ])('of %s', (_case, value, summary) => {
    expect(ruleSummary(value)).toBe(summary);
  });
});

describe('the rule sent to the core', () => {
  it.each([
    [
      'trims the texts and sends every key',
      { ...EMPTY_DRAFT, label: ' Postgres ', bindHost: ' 127.0.0.2 ', bindPort: '8080', targetHost: ' db ', targetPort: ' 80 ' },
      { hostId: 'h1', label: 'Postgres', kind: 'local', bindHost: '127.0.0.2', bindPort: 8080, targetHost: 'db', targetPort: 80, enabled: true },
    ],
    [
      'listens on the default address when the bind field is blank',
      { ...EMPTY_DRAFT, label: 'web', bindHost: '   ', bindPort: '8080', targetPort: '80' },
      { hostId: 'h1', label: 'web', kind: 'local', bindHost: '127.0.0.1', bindPort: 8080, targetHost: '127.0.0.1', targetPort: 80, enabled: true },
    ],
    [
      'sends no target for a dynamic rule',
      { ...EMPTY_DRAFT, label: 'socks', kind: 'dynamic' as const, bindPort: '1080', enabled: false },
      { hostId: 'h1', label: 'socks', kind: 'dynamic', bindHost: '127.0.0.1', bindPort: 1080, targetHost: null, targetPort: null, enabled: false },
    ],
  ])('%s', (_case, draft, input) => {
    expect(inputOfDraft('h1', draft)).toEqual(input);
  });

  it('fills a missing target with the defaults when a rule is edited', () => {
    expect(draftOfRule(rule({ targetHost: null, targetPort: null }))).toMatchObject({ targetHost: '127.0.0.1', targetPort: '80' });
  });
});

describe('what a rule row says of its tunnel', () => {
  it.each([
    ['a listening tunnel', tunnel('active'), true, 'active'],
    ['a failed tunnel with its error', tunnel('failed', 'Address already in use'), true, 'failed · Address already in use'],
    ['no tunnel on a live session', undefined, true, 'stopped'],
    ['no tunnel and no live session', undefined, false, null],
  ])('%s', (_case, value, live, text) => {
    expect(ruleTunnelText(value, live)).toBe(text);
  });
});

describe('the message after a start', () => {
  it.each([
    ['a tunnel that failed with an error', tunnel('failed', 'Address already in use'), 'Address already in use', true],
    ['a tunnel that failed without one', tunnel('failed', ''), 'The tunnel did not start.', true],
    ['a running tunnel', tunnel('running'), 'Tunnel is listening.', false],
    ['a tunnel the session has not taken up yet', undefined, 'Start requested. The row updates when the session applies it.', false],
  ])('for %s', (_case, value, text, error) => {
    expect(startOutcome(value)).toEqual({ text, error });
  });
});
