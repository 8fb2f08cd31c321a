import type { AvailableUpdate, KorveltBridge, UpdaterEvent, WindowCloseAnswer } from './bridge';
import { AppCommandError, toCommandError } from './command-error';

// The page's only road to the core. Views call the wrappers built on `invokeCommand` and
// `listenEvent`; nothing else touches `window.korvelt`.

export const PREVIEW_COMMAND_MESSAGE =
  'Desktop commands are available only when the page runs inside the Korvelt Terminal desktop app.';

export type Unsubscribe = () => void;

function desktopBridge(): KorveltBridge | undefined {
  return typeof window === 'undefined' ? undefined : (window.korvelt ?? undefined);
}

/** Asked at every call: the shell may inject its bridge after the page's modules have loaded. */
export function isDesktopShell(): boolean {
  return desktopBridge() !== undefined;
}

export async function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge) throw new AppCommandError(PREVIEW_COMMAND_MESSAGE, 'PREVIEW');
  try {
    return (await bridge.invoke(name, args)) as T;
  } catch (reason) {
    throw toCommandError(reason);
  }
}

/**
 * Subscribes `handler` to the payloads of one event. The returned operation stops delivery on the
 * page at once and asks the shell to drop the listener; calling it again does nothing.
 */
export async function listenEvent<T = unknown>(
  name: string,
  handler: (payload: T) => void,
): Promise<Unsubscribe> {
  const bridge = desktopBridge();
  if (!bridge) return () => {};

  let active = true;
  let id: number;
  try {
    id = await bridge.listen(name, (payload) => {
      if (active) handler(payload as T);
    });
  } catch (reason) {
    throw toCommandError(reason);
  }
  return () => {
    if (!active) return;
    active = false;
    try {
      // Nothing useful can follow a failed unlisten: the page side is already detached.
      bridge.unlisten(name, id).catch(() => undefined);
    } catch {
      // Same as above for a bridge that throws instead of rejecting.
    }
  };
}

/** Tells the core that `bytes` of a terminal's output are drawn, so it may read on. */
export function acknowledgeOutput(terminalId: string, bytes: number): void {
  desktopBridge()?.output?.acknowledge(terminalId, bytes);
}

/** The shell's folder chooser: one folder, or null when the user cancels or outside the shell. */
export async function chooseFolder(): Promise<string | null> {
  const bridge = desktopBridge();
  if (!bridge) return null;
  try {
    return await bridge.dialog.openFolder();
  } catch (reason) {
    throw toCommandError(reason);
  }
}

export const UPDATES_DESKTOP_ONLY_MESSAGE = 'Updates are available in the desktop app only.';

function updaterBridge(): KorveltBridge {
  const bridge = desktopBridge();
  if (!bridge) throw new AppCommandError(UPDATES_DESKTOP_ONLY_MESSAGE, 'PREVIEW');
  return bridge;
}

/** The shell updater's check: the available update, or null when there is none. */
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  const bridge = updaterBridge();
  try {
    return await bridge.updater.check();
  } catch (reason) {
    throw toCommandError(reason);
  }
}

export async function downloadAndInstallUpdate(onEvent: (event: UpdaterEvent) => void): Promise<void> {
  const bridge = updaterBridge();
  try {
    await bridge.updater.downloadAndInstall(onEvent);
  } catch (reason) {
    throw toCommandError(reason);
  }
}

export async function relaunchApp(): Promise<void> {
  const bridge = updaterBridge();
  try {
    await bridge.process.relaunch();
  } catch (reason) {
    throw toCommandError(reason);
  }
}

/** Answers the shell's question whether the window may close. Failures are left to the shell's deadline. */
export function answerWindowClose(id: number, answer: WindowCloseAnswer): void {
  desktopBridge()?.window?.answerClose(id, answer).catch(() => undefined);
}
