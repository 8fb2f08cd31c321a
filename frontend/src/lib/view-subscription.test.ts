import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test-support/fake-bridge';
import { listenWhileMounted } from './view-subscription';

afterEach(() => {
  vi.unstubAllGlobals();
});

// Lets the listen promise and its continuation settle.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('listenWhileMounted', () => {
  it('delivers events until released, then unlistens once', async () => {
    const { bridge, emit } = installFakeBridge();
    const handler = vi.fn();
    const release = listenWhileMounted('ai:stream', handler);
    await settle();

    emit('ai:stream', { delta: 'Hel' });
    release();
    release();
    emit('ai:stream', { delta: 'lo' });

    expect(handler).toHaveBeenCalledTimes(1);
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
  });

  it('drops a subscription whose view went away before the shell answered', async () => {
    const { bridge, emit } = installFakeBridge();
    let confirm: (id: number) => void = () => {};
    bridge.listen.mockImplementation(() => new Promise<number>((resolve) => (confirm = resolve)));
    const handler = vi.fn();

    const release = listenWhileMounted('ssh:error', handler);
    release();
    confirm(9);
    await settle();
    emit('ssh:error', { sessionId: 's1', message: 'late' });

    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    expect(bridge.unlisten).toHaveBeenCalledWith('ssh:error', 9);
    expect(handler).not.toHaveBeenCalled();
  });

  it('reports a failed subscription only while the view is there', async () => {
    const { bridge } = installFakeBridge();
    bridge.listen.mockImplementation(async () => {
      throw 'event service unavailable';
    });
    const onFailure = vi.fn();
    listenWhileMounted('local:data', () => {}, onFailure);
    const release = listenWhileMounted('local:data', () => {}, onFailure);
    release();
    await settle();

    expect(onFailure).toHaveBeenCalledTimes(1);
    expect(onFailure.mock.calls[0]?.[0]).toMatchObject({ message: 'event service unavailable' });
  });

  it('is a harmless no-op in preview mode', async () => {
    const handler = vi.fn();
    const release = listenWhileMounted('ssh:data', handler);
    await settle();
    expect(() => {
      release();
      release();
    }).not.toThrow();
  });
});
