import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildInfo, healthCheck, PREVIEW_HEALTH_TEXT } from './app-commands';
import { invokeCommand, isDesktopShell, listenEvent } from './command-client';
import { AppCommandError } from './command-error';
import { installFakeBridge } from '../test-support/fake-bridge';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('preview mode (no desktop shell)', () => {
  it('rejects a command with PREVIEW before any bridge exists', async () => {
    const error = await invokeCommand('hosts_list').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppCommandError);
    expect(error).toMatchObject({ code: 'PREVIEW', name: 'AppCommandError' });
    expect((error as AppCommandError).message).toMatch(/desktop app/);
  });

  it('answers build information with the preview record', async () => {
    await expect(buildInfo()).resolves.toEqual({ version: '0.1.0-preview', desktopShell: false });
  });

  it('answers the health check with the preview text', async () => {
    await expect(healthCheck()).resolves.toBe(PREVIEW_HEALTH_TEXT);
    expect(PREVIEW_HEALTH_TEXT).toMatch(/preview mode is ready/i);
    expect(PREVIEW_HEALTH_TEXT).toMatch(/desktop shell/);
  });

  it('hands back an unsubscribe that is safe to call twice', async () => {
    const unsubscribe = await listenEvent('ssh:data', () => {});
    expect(() => {
      unsubscribe();
      unsubscribe();
    }).not.toThrow();
  });

  it('notices a bridge injected after the page loaded', () => {
    expect(isDesktopShell()).toBe(false);
    installFakeBridge();
    expect(isDesktopShell()).toBe(true);
  });
});

describe('inside the desktop shell', () => {
  it('passes the name and arguments through and returns the result unchanged', async () => {
    const result = { id: 'h1', label: 'web' };
    const { bridge } = installFakeBridge(async () => result);
    await expect(invokeCommand('hosts_delete', { id: 'h1' })).resolves.toBe(result);
    expect(bridge.invoke).toHaveBeenCalledWith('hosts_delete', { id: 'h1' });
  });

  it('sends an empty object for a command without arguments', async () => {
    const { bridge } = installFakeBridge(async () => ({ version: '1.1.0', desktopShell: true }));
    await expect(buildInfo()).resolves.toEqual({ version: '1.1.0', desktopShell: true });
    expect(bridge.invoke).toHaveBeenCalledWith('build_info', {});
  });

  it.each([
    ['the core error', { code: 'NOT_FOUND', message: 'Host was not found.' }, 'Host was not found.', 'NOT_FOUND'],
    ['an argument the shell could not read', 'unknown command `hosts_frobnicate`', 'unknown command `hosts_frobnicate`', 'UNKNOWN'],
  ])('maps a rejection with %s to AppCommandError', async (_case, rejection, message, code) => {
    installFakeBridge(async () => {
      throw rejection;
    });
    await expect(invokeCommand('hosts_list')).rejects.toMatchObject({ name: 'AppCommandError', message, code });
  });

  it('calls the handler with the payload and unlistens once however often unsubscribe is called', async () => {
    const { bridge, emit } = installFakeBridge();
    const handler = vi.fn();
    const unsubscribe = await listenEvent('ssh:data', handler);

    emit('ssh:data', { sessionId: 's1', data: 'aGk=' });
    expect(handler).toHaveBeenCalledWith({ sessionId: 's1', data: 'aGk=' });

    unsubscribe();
    unsubscribe();
    expect(bridge.unlisten).toHaveBeenCalledTimes(1);
    expect(bridge.unlisten).toHaveBeenCalledWith('ssh:data', 1);
  });

  it('stops delivery on the page as soon as unsubscribe is called', async () => {
    const { bridge, emit } = installFakeBridge();
    // A shell that has not yet dropped the listener may still deliver an event in flight.
    bridge.unlisten.mockImplementation(async () => undefined);
    const handler = vi.fn();
    const unsubscribe = await listenEvent('ssh:status', handler);
    unsubscribe();
    emit('ssh:status', { sessionId: 's1', status: 'connected' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('swallows a failed unlisten', async () => {
    const { bridge } = installFakeBridge();
    bridge.unlisten.mockImplementation(async () => {
      throw 'listener already gone';
    });
    const unsubscribe = await listenEvent('local:data', () => {});
    expect(() => unsubscribe()).not.toThrow();
  });

  it('rejects a failed subscription with AppCommandError', async () => {
    const { bridge } = installFakeBridge();
    bridge.listen.mockImplementation(async () => {
      throw 'event service unavailable';
    });
    await expect(listenEvent('ssh:data', () => {})).rejects.toMatchObject({
      name: 'AppCommandError',
      message: 'event service unavailable',
    });
  });
});
