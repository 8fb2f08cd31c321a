import { vi } from 'vitest';
import type { KorveltBridge } from '../lib/bridge';

/** A stand-in for the shell's bridge that records calls and lets a test deliver events. */
export function installFakeBridge(invoke: KorveltBridge['invoke'] = async () => null) {
  const handlers = new Map<number, { event: string; handler: (payload: unknown) => void }>();
  let nextId = 1;
  const bridge = {
    invoke: vi.fn(invoke),
    listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
      const id = nextId++;
      handlers.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn(async (_event: string, id: number) => {
      handlers.delete(id);
    }),
    dialog: { openFolder: vi.fn(async () => null), saveFile: vi.fn(async (_name: string) => null) },
    updater: {
      check: vi.fn<KorveltBridge['updater']['check']>(async () => null),
      downloadAndInstall: vi.fn<KorveltBridge['updater']['downloadAndInstall']>(async () => undefined),
    },
    process: { relaunch: vi.fn(async () => undefined) },
    window: { answerClose: vi.fn<NonNullable<KorveltBridge['window']>['answerClose']>(async () => undefined) },
    output: { acknowledge: vi.fn<KorveltBridge['output']['acknowledge']>() },
  };
  // Under jsdom the page window is the global object; elsewhere a bare window carries the bridge.
  if (typeof document !== 'undefined') vi.stubGlobal('korvelt', bridge);
  else vi.stubGlobal('window', { korvelt: bridge });

  // Delivers to every page-side handler the shell still holds, as the shell would.
  const emit = (event: string, payload: unknown) => {
    for (const entry of [...handlers.values()]) if (entry.event === event) entry.handler(payload);
  };
  return { bridge, emit };
}
