import type { Terminal } from '@xterm/xterm';
import type { TerminalModules } from './terminal-modules';

/**
 * Counts cells as the programs on the other end do (glibc's `wcwidth`: an emoji is two cells), so
 * the cursor stays where the shell and editors believe it is.
 */
export function applyProgramCellWidths(terminal: Terminal, modules: Pick<TerminalModules, 'Unicode11Addon'>): void {
  terminal.loadAddon(new modules.Unicode11Addon());
  terminal.unicode.activeVersion = '11';
}
