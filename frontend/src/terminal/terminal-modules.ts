// The emulator and its add-ons are script modules of their own, fetched when the first terminal
// opens. The Unicode 11 widths travel in the emulator's own file, so the page keeps one file per
// module the asset table serves.
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import type { WebLinksAddon } from '@xterm/addon-web-links';
import type { Unicode11Addon } from '@xterm/addon-unicode11';

export interface TerminalModules {
  Terminal: typeof Terminal;
  FitAddon: typeof FitAddon;
  WebLinksAddon: typeof WebLinksAddon;
  Unicode11Addon: typeof Unicode11Addon;
}

let loading: Promise<TerminalModules> | null = null;

export function loadTerminalModules(): Promise<TerminalModules> {
  loading ??= Promise.all([import('@xterm/xterm'), import('@xterm/addon-fit'), import('@xterm/addon-web-links'), import('@xterm/addon-unicode11')]).then(
    ([xterm, fit, links, unicode11]) => ({
      Terminal: xterm.Terminal,
      FitAddon: fit.FitAddon,
      WebLinksAddon: links.WebLinksAddon,
      Unicode11Addon: unicode11.Unicode11Addon,
    }),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
