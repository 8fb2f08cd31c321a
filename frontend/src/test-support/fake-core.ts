import { installFakeBridge } from './fake-bridge';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A fake core behind the bridge: each command answers from its handler (a thrown value is the
 * rejection); a command without a handler rejects as the shell does for an unknown name.
 */
export function installFakeCore(handlers: Record<string, Handler> = {}) {
  const table: Record<string, Handler> = { ...handlers };
  const fake = installFakeBridge(async (command, args) => {
    const handler = table[command];
    if (!handler) throw `Command ${command} not found`;
    return handler(args as Record<string, unknown>);
  });
  const calls = (command: string) =>
    fake.bridge.invoke.mock.calls.filter(([name]) => name === command).map(([, args]) => args as Record<string, unknown>);
  return { ...fake, table, calls };
}

export const coreError = (code: string, message: string) => ({ code, message });
