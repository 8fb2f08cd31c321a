import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test-support/fake-bridge';
import { downloadProgress, useUpdateStore } from './update-store';

afterEach(() => {
  vi.unstubAllGlobals();
  useUpdateStore.setState({ status: 'idle', version: null, error: null, progress: null });
});

describe('download progress', () => {
  it('follows the downloaded share of a known total', () => {
    const follow = downloadProgress();
    expect(follow({ event: 'Started', data: { contentLength: 400 } })).toBe(0);
    expect(follow({ event: 'Progress', data: { chunkLength: 100 } })).toBe(0.25);
    expect(follow({ event: 'Progress', data: { chunkLength: 500 } })).toBe(1);
    expect(follow({ event: 'Finished' })).toBe(1);
  });

  it('shows no share for an unknown total until the download is finished', () => {
    const follow = downloadProgress();
    expect(follow({ event: 'Started', data: { contentLength: null } })).toBeNull();
    expect(follow({ event: 'Progress', data: { chunkLength: 100 } })).toBeNull();
    expect(follow({ event: 'Finished' })).toBe(1);
  });
});

describe('update check', () => {
  it('ends in the desktop-only error outside the shell', async () => {
    await useUpdateStore.getState().check();
    expect(useUpdateStore.getState()).toMatchObject({ status: 'error', error: 'Updates are available in the desktop app only.' });
  });

  it('reports an available update and installs it to ready', async () => {
    const { bridge } = installFakeBridge();
    bridge.updater.check.mockResolvedValue({ version: '1.2.0', currentVersion: '1.1.0', body: 'Fixes.' });
    bridge.updater.downloadAndInstall.mockImplementation(async (onEvent) => {
      onEvent({ event: 'Started', data: { contentLength: 10 } });
      onEvent({ event: 'Finished' });
    });
    await useUpdateStore.getState().check();
    expect(useUpdateStore.getState()).toMatchObject({ status: 'available', version: '1.2.0', notes: 'Fixes.' });
    await useUpdateStore.getState().install();
    expect(useUpdateStore.getState()).toMatchObject({ status: 'ready', progress: 1 });
  });
});
