import { useEffect, useRef, useState } from 'react';
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import { askAboutSelection } from '../assistant/assistant-store';
import { PopupMenu } from '../components/ui/popup-menu';
import { isDesktopShell } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import { LOCAL_ERROR_EVENT, LOCAL_STATUS_EVENT, localPtyResize, localPtyWrite } from '../lib/local-terminal-commands';
import type { SessionMessageEvent, SessionStatusEvent } from '../lib/records';
import { SSH_ERROR_EVENT, SSH_STATUS_EVENT, sshResize, sshWrite } from '../lib/ssh-commands';
import { TERMINAL_PALETTES, type UiTheme } from '../lib/theme';
import { listenWhileMounted } from '../lib/view-subscription';
import { useSessionStore } from '../sessions/session-store';
import { currentSettings, useSettingsStore } from '../settings/settings-store';
import { applyProgramCellWidths } from './cell-widths';
import { openExternalLink } from './external-link';
import { canFit, createFitScheduler, debounce, RESIZE_DEBOUNCE_MS } from './fit-scheduler';
import { printAsciiRuns } from './ascii-print';
import { recycleLineRecords } from './line-recycling';
import { skipIdleScrollAreaSyncs, syncScrollAreaOncePerFrame } from './scroll-area-sync';
import { coalesceScrolledLines } from './scrolled-lines';
import { skipIdleSelectionRedraws } from './selection-redraw';
import { paceRenders } from './render-pacing';
import { loadTerminalModules } from './terminal-modules';
import { cursorStyleOf, terminalFontFamily, terminalOptions, terminalTheme } from './terminal-options';
import { listenForTerminalOutput, terminalOutput } from './terminal-output';
import { mayTakeKeyboard, registerTerminal } from './terminal-registry';
import { bannerText, errorText, listenerFailedText, statusText, writeFailedText, type TerminalKind } from './terminal-text';

interface TerminalViewProps {
  sessionId: string;
  kind?: TerminalKind;
  theme: UiTheme;
  visible: boolean;
}

interface OpenTerminal {
  terminal: Terminal;
  fit: FitAddon;
  requestFit: () => void;
}

const WRITE_FAILED_FALLBACK = 'The terminal write failed.';

/** One live session's screen, drawn by the terminal emulator; output arrives in batches. */
export function TerminalView({ sessionId, kind = 'ssh', theme, visible }: TerminalViewProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const openRef = useRef<OpenTerminal | null>(null);
  const themeRef = useRef(theme);
  themeRef.current = theme;
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const [menu, setMenu] = useState<{ x: number; y: number; selection: string } | null>(null);
  const fontFamily = useSettingsStore((state) => state.settings.fontFamily);
  const fontSize = useSettingsStore((state) => state.settings.fontSize);
  const cursorStyle = useSettingsStore((state) => state.settings.cursorStyle);
  const scrollback = useSettingsStore((state) => state.settings.scrollback);

  useEffect(() => {
    const container = containerRef.current;
    if (!container || typeof ResizeObserver === 'undefined' || typeof window.matchMedia !== 'function') return;
    let closed = false;
    const cleanups: Array<() => void> = [];

    void loadTerminalModules().then((modules) => {
      if (closed) return;
      const settings = currentSettings();
      const terminal = new modules.Terminal(terminalOptions(settings, themeRef.current, true));
      const fit = new modules.FitAddon();
      terminal.loadAddon(fit);
      terminal.loadAddon(new modules.WebLinksAddon((_event, uri) => openExternalLink(uri)));
      applyProgramCellWidths(terminal, modules);
      recycleLineRecords(terminal);
      const unprintAsciiRuns = printAsciiRuns(terminal);
      terminal.open(container);
      const unsyncScrollArea = skipIdleScrollAreaSyncs(terminal);
      const unsyncScrollAreaPerFrame = syncScrollAreaOncePerFrame(terminal);
      const unskipSelectionRedraws = skipIdleSelectionRedraws(terminal);
      const uncoalesceScrolledLines = coalesceScrolledLines(terminal);
      const unpaceRenders = paceRenders(terminal);
      container.style.backgroundColor = TERMINAL_PALETTES[themeRef.current].background;
      terminal.write(bannerText(kind));

      const write = kind === 'local' ? localPtyWrite : sshWrite;
      const resize = kind === 'local' ? localPtyResize : sshResize;
      const sendResize = debounce(() => void resize(sessionId, terminal.cols, terminal.rows).catch(() => undefined), RESIZE_DEBOUNCE_MS);
      const fitNow = () => {
        if (closed || !canFit(container.clientWidth, container.clientHeight)) return;
        try {
          fit.fit();
          terminal.refresh(0, terminal.rows - 1);
          sendResize();
        } catch {
          // A layout in motion may refuse to be measured; the next request fits again.
        }
      };
      const fits = createFitScheduler(fitNow);
      openRef.current = { terminal, fit, requestFit: fits.request };

      const input = terminal.onData((data) => {
        if (!isDesktopShell()) return;
        write(sessionId, data).catch((error: unknown) => terminal.write(writeFailedText(messageOf(error, WRITE_FAILED_FALLBACK))));
      });

      const observer = new ResizeObserver(() => fits.request());
      observer.observe(container);
      if (container.parentElement) observer.observe(container.parentElement);
      window.addEventListener('resize', fits.request);
      window.visualViewport?.addEventListener('resize', fits.request);

      const reportFailure = (error: unknown) => terminal.write(listenerFailedText(messageOf(error, 'unknown failure')));
      const detachOutput = terminalOutput.attach(sessionId, (bytes, done) => terminal.write(bytes, done));
      listenForTerminalOutput(kind).catch(reportFailure);
      const stopStatus = listenWhileMounted<SessionStatusEvent>(
        kind === 'local' ? LOCAL_STATUS_EVENT : SSH_STATUS_EVENT,
        (payload) => {
          if (payload.sessionId !== sessionId) return;
          if (kind === 'local') useSessionStore.getState().applyLocalStatus(sessionId, payload.status);
          terminalOutput.note(sessionId, statusText(payload.status));
        },
        reportFailure,
      );
      const stopError = listenWhileMounted<SessionMessageEvent>(
        kind === 'local' ? LOCAL_ERROR_EVENT : SSH_ERROR_EVENT,
        (payload) => {
          if (payload.sessionId !== sessionId) return;
          useSessionStore.getState().applyError(sessionId, payload.message);
          terminalOutput.note(sessionId, errorText(payload.message));
        },
        reportFailure,
      );
      const leaveRegistry = registerTerminal(sessionId, terminal);

      const onContextMenu = (event: MouseEvent) => {
        const selection = terminal.getSelection();
        if (selection.trim() === '') return;
        event.preventDefault();
        setMenu({ x: event.clientX, y: event.clientY, selection });
      };
      container.addEventListener('contextmenu', onContextMenu);

      const latest = currentSettings();
      terminal.options.fontFamily = terminalFontFamily(latest.fontFamily);
      terminal.options.fontSize = latest.fontSize;
      terminal.options.cursorStyle = cursorStyleOf(latest.cursorStyle);
      terminal.options.theme = terminalTheme(themeRef.current);
      fits.request();
      if (visibleRef.current && mayTakeKeyboard()) terminal.focus();

      cleanups.push(() => {
        container.removeEventListener('contextmenu', onContextMenu);
        leaveRegistry();
        window.removeEventListener('resize', fits.request);
        window.visualViewport?.removeEventListener('resize', fits.request);
        observer.disconnect();
        fits.cancel();
        sendResize.cancel();
        detachOutput();
        stopStatus();
        stopError();
        input.dispose();
        openRef.current = null;
        unsyncScrollAreaPerFrame();
        unsyncScrollArea();
        unskipSelectionRedraws();
        uncoalesceScrolledLines();
        unpaceRenders();
        unprintAsciiRuns();
        terminal.dispose();
      });
    });

    return () => {
      closed = true;
      setMenu(null);
      for (const cleanup of cleanups.splice(0)) cleanup();
    };
  }, [sessionId, kind]);

  useEffect(() => {
    const open = openRef.current;
    if (containerRef.current) containerRef.current.style.backgroundColor = TERMINAL_PALETTES[theme].background;
    if (open) open.terminal.options.theme = terminalTheme(theme);
  }, [theme]);

  useEffect(() => {
    if (openRef.current) openRef.current.terminal.options.scrollback = scrollback;
  }, [scrollback]);

  useEffect(() => {
    const open = openRef.current;
    if (!open) return;
    open.terminal.options.fontFamily = terminalFontFamily(fontFamily);
    open.terminal.options.fontSize = fontSize;
    open.terminal.options.cursorStyle = cursorStyleOf(cursorStyle);
    const frame = requestAnimationFrame(() => open.requestFit());
    return () => cancelAnimationFrame(frame);
  }, [fontFamily, fontSize, cursorStyle]);

  useEffect(() => {
    if (!visible) return;
    const frame = requestAnimationFrame(() => {
      const open = openRef.current;
      const container = containerRef.current;
      if (!open || !container || !canFit(container.clientWidth, container.clientHeight)) return;
      open.requestFit();
      if (mayTakeKeyboard()) open.terminal.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [visible]);

  return (
    <>
      {/* The fit add-on measures the element the emulator opens in, so the padding sits outside it. */}
      <div
        data-testid="terminal-frame"
        className="h-full w-full px-2.5 py-2"
        style={{
          backgroundColor: TERMINAL_PALETTES[theme].background,
          boxShadow: kind === 'local' ? 'inset 0 0 0 1px rgb(202 138 4 / 0.35)' : undefined,
        }}
      >
        <div
          ref={containerRef}
          role="group"
          aria-label={kind === 'local' ? 'Local terminal' : 'SSH terminal'}
          data-session-id={sessionId}
          className="terminal-container h-full w-full overflow-hidden"
          // Its size comes from the pane, never from its rows, so the emulator's redraws under
          // a flood lay out and paint only inside it.
          style={{ backgroundColor: TERMINAL_PALETTES[theme].background, contain: 'strict' }}
        />
      </div>
      {menu && (
        <PopupMenu
          x={menu.x}
          y={menu.y}
          label="Terminal selection"
          onClose={() => setMenu(null)}
          items={[
            {
              label: 'Copy selection',
              onSelect: () => {
                void navigator.clipboard?.writeText(menu.selection).catch(() => undefined);
                setMenu(null);
              },
            },
            {
              label: 'Ask about selection',
              onSelect: () => {
                askAboutSelection(menu.selection, 'ask');
                setMenu(null);
              },
            },
            {
              label: 'Fix with Korvelt AI',
              onSelect: () => {
                askAboutSelection(menu.selection, 'fix');
                setMenu(null);
              },
            },
          ]}
        />
      )}
    </>
  );
}
