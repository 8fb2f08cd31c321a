import { afterEach, describe, expect, it, vi } from 'vitest';
import { PREVIEW_HEALTH_TEXT } from '../lib/app-commands';
import { installFakeBridge } from '../test-support/fake-bridge';
import { loadBridgeStatus } from './bridge-status';

afterEach(() => {
  vi.unstubAllGlobals();
});

type Answer = { ok: unknown } | { fail: unknown };

function bridgeAnswering(health: Answer, build: Answer) {
  return installFakeBridge(async (command) => {
    const answer = command === 'health_check' ? health : build;
    if ('fail' in answer) throw answer.fail;
    return answer.ok;
  });
}

describe('loadBridgeStatus', () => {
  it('shows the preview texts outside the shell', async () => {
    await expect(loadBridgeStatus()).resolves.toEqual({ healthText: PREVIEW_HEALTH_TEXT, buildLabel: '0.1.0-preview' });
  });

  it.each([
    ['both answer', { ok: 'Desktop bridge ready.' }, { ok: { version: '1.1.0', desktopShell: true } }, 'Desktop bridge ready.', '1.1.0'],
    ['health fails', { fail: { code: 'INTERNAL', message: 'x' } }, { ok: { version: '1.1.0', desktopShell: true } }, 'Desktop bridge unavailable', '0.1.0-preview'],
    ['build information fails', { ok: 'Desktop bridge ready.' }, { fail: 'unknown command' }, 'Desktop bridge unavailable', '0.1.0-preview'],
  ])('inside the shell when %s', async (_case, health, build, healthText, buildLabel) => {
    const { bridge } = bridgeAnswering(health, build);
    await expect(loadBridgeStatus()).resolves.toEqual({ healthText, buildLabel });
    expect(bridge.invoke.mock.calls.map(([name]) => name).sort()).toEqual(['build_info', 'health_check']);
  });
});
