// The emulator and its two add-ons are script modules of their own, fetched when the first
// terminal opens.
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import type { WebLinksAddon } from '@xterm/addon-web-links';

export interface TerminalModules {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
  WebLinksAddon: typeof WebLinksAddon;
}

let loading: Promise<TerminalModules> | null = null;

export function loadTerminalModules(): Promise<TerminalModules> {
  loading ??= Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit'), import('@xterm/addon-web-links')]).then(
    ([xterm, fit, links]) => ({ Terminal: xterm.Terminal, FitAddon: fit.FitAddon, WebLinksAddon: links.WebLinksAddon }),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
