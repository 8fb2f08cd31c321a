// @vitest-environment jsdom
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAssistantStore, useAssistantStore } from '../assistant/assistant-store';
import { installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { TerminalView } from './TerminalView';

class FakeTerminal {
  static last: FakeTerminal | null = null;
  written: Array<string | Uint8Array> = [];
  options: Record<string, unknown>;
  cols = 80;
  rows = 24;
  selection = '';
  unicode = { activeVersion: '6' };
  addons: unknown[] = [];
  private input: ((data: string) => void) | null = null;
  constructor(options: Record<string, unknown>) {
    this.options = { ...options };
    FakeTerminal.last = this;
  }
  loadAddon(addon: unknown) {
    this.addons.push(addon);
  }
  open() {}
  focused = 0;
  focus() {
    this.focused += 1;
  }
  refresh() {}
  dispose() {}
  // Like the emulator, a write completes later, after it was processed; output bytes are lent
  // until then, so they are read at once.
  write(data: string | Uint8Array, done?: () => void) {
    this.written.push(typeof data === 'string' ? data : data.slice());
    if (done) setTimeout(done, 0);
  }
  onData(handler: (data: string) => void) {
    this.input = handler;
    return { dispose: () => (this.input = null) };
  }
  type(data: string) {
    this.input?.(data);
  }
  getSelection() {
    return this.selection;
  }
  text() {
    return this.written.map((chunk) => (typeof chunk === 'string' ? chunk : new TextDecoder().decode(chunk))).join('');
  }
}

vi.mock('./terminal-modules', () => ({
  loadTerminalModules: async () => ({
    Terminal: FakeTerminal,
    FitAddon: class {
      fit() {}
    },
    WebLinksAddon: class {},
    Unicode11Addon: class Unicode11 {},
  }),
}));

beforeEach(() => {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
});
afterEach(() => vi.useRealTimers());

async function openView(kind: 'ssh' | 'local' = 'ssh') {
  const core = installFakeCore({ ssh_write: () => null, local_pty_write: () => null, ssh_resize: () => null });
  renderView(<TerminalView sessionId="s1" kind={kind} theme="dark" visible />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  const terminal = FakeTerminal.last;
  if (!terminal) throw new Error('no terminal opened');
  return { core, terminal };
}

describe('TerminalView', () => {
  it('writes the banner, then only its own session output, in order', async () => {
    const { core, terminal } = await openView();
    await act(async () => {
      core.emit('ssh:data', { sessionId: 's1', data: new TextEncoder().encode('hel') });
      core.emit('ssh:data', { sessionId: 's2', data: new TextEncoder().encode('other') });
      core.emit('ssh:data', { sessionId: 's1', data: new TextEncoder().encode('lo') });
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(terminal.text()).toBe('\u001b[38;5;111mKorvelt Terminal\u001b[0m\r\nhello');
  });

  it.each(['ssh', 'local'] as const)('counts cells as the programs do in a %s terminal', async (kind) => {
    const { terminal } = await openView(kind);
    expect(terminal.unicode.activeVersion).toBe('11');
    expect(terminal.addons.map((addon) => (addon as object).constructor.name)).toContain('Unicode11');
  });

  it.each([
    { holder: 'a text field the user types in', markup: '<textarea></textarea>', takes: false },
    { holder: 'a button', markup: '<button>Connect</button>', takes: true },
    { holder: 'another terminal', markup: '<div class="xterm"><textarea class="xterm-helper-textarea"></textarea></div>', takes: true },
  ])('takes the keyboard when it opens from $holder: $takes', async ({ markup, takes }) => {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    document.body.append(holder);
    (holder.querySelector('textarea, button') as HTMLElement).focus();
    const { terminal } = await openView();
    expect(terminal.focused > 0).toBe(takes);
    holder.remove();
  });

  // A pane shown again once the workspace is restored, while the user types a question.
  it.each([
    { holder: 'a text field the user types in', markup: '<textarea></textarea>', takes: false },
    { holder: 'a button', markup: '<button>Ask</button>', takes: true },
  ])('takes the keyboard when it is shown from $holder: $takes', async ({ markup, takes }) => {
    const sized = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(640);
    const tall = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(480);
    installFakeCore({ ssh_write: () => null, ssh_resize: () => null });
    const view = renderView(<TerminalView sessionId="s1" theme="dark" visible={false} />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    document.body.append(holder);
    (holder.querySelector('textarea, button') as HTMLElement).focus();
    const terminal = FakeTerminal.last!;
    const before = terminal.focused;
    act(() => view.rerender(<TerminalView sessionId="s1" theme="dark" visible />));
    await act(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
    });
    expect(terminal.focused > before).toBe(takes);
    holder.remove();
    sized.mockRestore();
    tall.mockRestore();
  });

  it('sends what the user types to its session', async () => {
    const { core, terminal } = await openView('local');
    terminal.type('ls\r');
    expect(core.calls('local_pty_write')).toEqual([{ sessionId: 's1', data: 'ls\r' }]);
  });

  it('writes status and error lines of its session, in order', async () => {
    const { core, terminal } = await openView();
    await act(async () => {
      core.emit('ssh:status', { sessionId: 's1', status: 'disconnected', reason: 'network' });
      core.emit('ssh:error', { sessionId: 's1', message: 'Connection reset.' });
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(terminal.text()).toMatch(/\[status\] disconnected.*\[error\] Connection reset\./s);
  });

  it('leaves a right-click without a selection to the page', async () => {
    await openView();
    const container = screen.getByRole('group', { name: 'SSH terminal' });
    expect(fireEvent.contextMenu(container)).toBe(true);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens its menu on a right-click over a selection', async () => {
    const { terminal } = await openView();
    terminal.selection = '  error: disk full ';
    const container = screen.getByRole('group', { name: 'SSH terminal' });
    expect(fireEvent.contextMenu(container)).toBe(false);
    expect(screen.getByRole('menuitem', { name: 'Copy selection' })).toBeTruthy();
  });

  it.each([
    ['Ask about selection', 'ask', 'Help me with this terminal selection:\n\n```\nerror: disk full\n```'],
    ['Fix with Korvelt AI', 'fix', 'Suggest a safe fix for this issue. Propose commands in fenced code blocks.'],
  ])('hands the selection to the assistant with %s', async (item, mode, draft) => {
    resetAssistantStore();
    const { terminal } = await openView();
    terminal.selection = '  error: disk full ';
    fireEvent.contextMenu(screen.getByRole('group', { name: 'SSH terminal' }));
    fireEvent.click(screen.getByRole('menuitem', { name: item }));
    expect(useAssistantStore.getState()).toMatchObject({ mode, draft, pinnedSelection: 'error: disk full', panelOpen: true });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
