import type { Terminal } from '@xterm/xterm';
import { registerTerminal } from '../terminal/terminal-registry';

/** A terminal screen for the registry: its lines and selection can be changed by the test. */
export function fakeScreen(sessionId: string, text = '') {
  const state = { lines: text.split('\n'), selection: '', focused: false };
  const terminal = {
    getSelection: () => state.selection,
    focus: () => void (state.focused = true),
    buffer: {
      active: {
        get length() {
          return state.lines.length;
        },
        getLine: (y: number) => ({ translateToString: () => state.lines[y] ?? '' }),
      },
    },
  } as unknown as Terminal;
  const leave = registerTerminal(sessionId, terminal);
  return {
    show: (next: string) => void (state.lines = next.split('\n')),
    select: (selection: string) => void (state.selection = selection),
    focused: () => state.focused,
    leave,
  };
}
