import { describe, expect, it } from 'vitest';
import { progressPlace, progressSteps, progressTitle, type ConnectProgress } from './progress-steps';

const progress = (fields: Partial<ConnectProgress> = {}): ConnectProgress => ({
  hostLabel: 'web',
  address: 'web.example.com',
  port: 22,
  username: 'ops',
  status: 'connecting',
  hostKeyAsked: false,
  failed: false,
  error: null,
  ...fields,
});

const states = (p: ConnectProgress, waiting = false) => progressSteps(p, waiting).map((step) => step.state);

describe('progress steps', () => {
  it.each([
    ['connecting', progress(), false, ['current', 'pending', 'pending', 'pending']],
    ['waiting for the host key', progress(), true, ['done', 'current', 'pending', 'pending']],
    ['authenticating', progress({ status: 'authenticating' }), false, ['done', 'done', 'current', 'pending']],
    ['opening the terminal', progress({ status: 'opening_pty' }), false, ['done', 'done', 'done', 'current']],
    ['connected', progress({ status: 'connected' }), false, ['done', 'done', 'done', 'done']],
    ['a failure before any step was reported', progress({ failed: true, error: 'Refused.' }), false, ['failed', 'pending', 'pending', 'pending']],
    ['an error during authentication', progress({ status: 'authenticating', error: 'Denied.' }), false, ['done', 'done', 'failed', 'pending']],
    ['a failed status after authentication began', progress({ status: 'authenticating', failed: true }), false, ['done', 'done', 'failed', 'pending']],
    ['a failure while opening the terminal', progress({ status: 'opening_pty', failed: true }), false, ['done', 'done', 'done', 'failed']],
    ['failed while a challenge waited', progress({ failed: true }), true, ['done', 'failed', 'pending', 'pending']],
    ['a rejected host key', progress({ hostKeyAsked: true, failed: true, error: 'Not trusted.' }), false, ['done', 'failed', 'pending', 'pending']],
  ] as const)('%s', (_case, p, waiting, expected) => {
    expect(states(p, waiting)).toEqual(expected);
  });

  it('names the host-key step while the user is asked', () => {
    expect(progressSteps(progress(), true)[1]?.label).toBe('Waiting for host key trust…');
  });

  it.each([
    ['a known place', progress(), false, 'ops@web.example.com:22'],
    ['a waiting challenge', progress(), true, 'ops@web.example.com:22 — waiting for you to trust the host key.'],
    ['no address', progress({ address: null, username: null }), false, 'web'],
    ['nothing known', progress({ address: null, username: null, hostLabel: null }), false, 'remote host'],
  ])('the place line with %s', (_case, p, waiting, expected) => {
    expect(progressPlace(p, waiting)).toBe(expected);
  });

  it('titles a failed connect "Connection failed"', () => {
    expect(progressTitle(progress())).toBe('Connecting to web');
    expect(progressTitle(progress({ hostLabel: null }))).toBe('Connecting to host');
    expect(progressTitle(progress({ error: 'x' }))).toBe('Connection failed');
  });
});
