// A watcher of terminal output inside the page, for the flood check and the flood benchmark. It
// listens to ssh:data beside the page, sees the acknowledgements the page sends for what its
// emulator has processed and the grid sizes it sends, watches the pane's rows being drawn, and
// notes keystrokes, so it can tell when a given text was drawn and how long the page's main thread
// was ever kept busy.
import type { WebDriver } from 'selenium-webdriver';

const PROBE_SCRIPT = `
if (!window.__outputProbe) {
  const probe = {
    received: {}, acked: {}, sizes: {}, lastDataAt: {}, lastAckAt: {}, watches: [], keys: [],
    gap: { running: false, last: 0, longest: 0 },
  };
  window.__outputProbe = probe;
  // Processed is not yet drawn: the text is shown once the emulator next changes the pane's rows
  // (the engine paints that frame); a pane without rows in the page counts as shown when processed.
  const awaitDraw = (watch) => {
    const rows = document.querySelector('[data-session-id="' + watch.sessionId + '"] .xterm-rows');
    if (!rows) {
      watch.shownAt = watch.processedAt;
      return;
    }
    const observer = new MutationObserver(() => {
      observer.disconnect();
      watch.shownAt = performance.now();
    });
    observer.observe(rows, { childList: true, subtree: true, characterData: true });
  };
  const settle = (id) => {
    for (const watch of probe.watches) {
      if (watch.sessionId === id && watch.end !== undefined && watch.processedAt === undefined && (probe.acked[id] || 0) >= watch.end) {
        watch.processedAt = performance.now();
        awaitDraw(watch);
      }
    }
  };
  const handler = window.webkit.messageHandlers.korvelt;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    try {
      const message = JSON.parse(text);
      if (message.kind === 'invoke' && message.command === 'ssh_resize') {
        probe.sizes[message.args.sessionId] = { cols: message.args.cols, rows: message.args.rows };
      }
      if (message.kind === 'output.ack') {
        probe.acked[message.terminalId] = (probe.acked[message.terminalId] || 0) + message.bytes;
        probe.lastAckAt[message.terminalId] = performance.now();
        settle(message.terminalId);
      }
    } catch (error) {}
    return post(text);
  };
  // The watched text as base64 at each of the three places its first byte can take in a group,
  // without the characters it shares with the bytes around it; null for a text too short to have any.
  const coresOf = (text) => {
    const cores = [];
    for (const lead of [0, 2, 1]) {
      const whole = Math.floor((text.length - lead) / 3) * 3;
      if (whole <= 0) return null;
      cores.push(btoa(text.slice(lead, lead + whole)));
    }
    return cores;
  };
  // Looks for a watched text in an event. A flood's events are not decoded whole, which would
  // cost the page more than the view does: only their first and last bytes (for a text that
  // spans two events), and an event that holds the text's base64.
  const look = (watch, data, base, length) => {
    const size = watch.text.length;
    const found = (at) => {
      watch.end = at + size;
      watch.arrivedAt = performance.now();
    };
    if (!watch.cores || data.length < 64 * size) {
      const seen = watch.tail + atob(data);
      const at = seen.indexOf(watch.text);
      if (at >= 0) found(base - watch.tail.length + at);
      else watch.tail = seen.slice(-size);
      return;
    }
    const seen = watch.tail + atob(data.slice(0, Math.ceil(size / 3) * 4));
    const spanning = seen.indexOf(watch.text);
    if (spanning >= 0 && spanning < watch.tail.length) return found(base - watch.tail.length + spanning);
    if (watch.cores.some((core) => data.includes(core))) {
      const at = atob(data).indexOf(watch.text);
      if (at >= 0) return found(base + at);
    }
    const tailFrom = Math.floor((length - size) / 3);
    watch.tail = atob(data.slice(tailFrom * 4)).slice(length - size - tailFrom * 3);
  };
  window.korvelt.listen('ssh:data', (payload) => {
    const id = payload.sessionId;
    const data = payload.data;
    const base = probe.received[id] || 0;
    const length = (data.length / 4) * 3 - (data.endsWith('==') ? 2 : data.endsWith('=') ? 1 : 0);
    for (const watch of probe.watches) {
      if (watch.sessionId === id && watch.end === undefined) look(watch, data, base, length);
    }
    probe.received[id] = base + length;
    probe.lastDataAt[id] = performance.now();
    settle(id);
  });
  document.addEventListener('keydown', (event) => probe.keys.push({ key: event.key, at: performance.now() }), true);
  probe.watch = (sessionId, text) => {
    probe.watches.push({ sessionId, text, cores: coresOf(text), tail: '', startedAt: performance.now(), receivedBefore: probe.received[sessionId] || 0 });
    return probe.watches.length - 1;
  };
  probe.startGaps = () => {
    const gap = probe.gap;
    gap.running = true;
    gap.longest = 0;
    gap.last = performance.now();
    const tick = () => {
      const now = performance.now();
      gap.longest = Math.max(gap.longest, now - gap.last);
      gap.last = now;
      if (gap.running) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
  };
  probe.stopGaps = () => { probe.gap.running = false; return probe.gap.longest; };
  probe.sampleBacklog = (id) => {
    probe.backlog = [];
    probe.backlogTimer = setInterval(() => probe.backlog.push((probe.received[id] || 0) - (probe.acked[id] || 0)), 10);
  };
  probe.stopBacklog = () => { clearInterval(probe.backlogTimer); return probe.backlog; };
}
`;

export interface Watch {
  sessionId: string;
  text: string;
  startedAt: number;
  /** The session's output received before the watch began, in bytes. */
  receivedBefore: number;
  /** Where the watched text ends in the session's output, in bytes. */
  end?: number;
  arrivedAt?: number;
  /** When the emulator had processed it, and when it next drew the pane's rows. */
  processedAt?: number;
  shownAt?: number;
}

export class OutputProbe {
  constructor(private readonly driver: WebDriver) {}

  async install(): Promise<void> {
    await this.driver.executeScript(PROBE_SCRIPT);
  }

  /** Starts watching a session's output for `text`; the index names the watch. */
  async watch(sessionId: string, text: string): Promise<number> {
    return this.driver.executeScript<number>('return window.__outputProbe.watch(arguments[0], arguments[1])', sessionId, text);
  }

  async watchState(index: number): Promise<Watch> {
    return this.driver.executeScript<Watch>('return window.__outputProbe.watches[arguments[0]]', index);
  }

  /** The bytes of a session's output the page has received so far. */
  async received(sessionId: string): Promise<number> {
    return this.driver.executeScript<number>('return window.__outputProbe.received[arguments[0]] || 0', sessionId);
  }

  /** The bytes of every session's output the page has received so far. */
  async receivedAll(): Promise<number> {
    return this.driver.executeScript<number>('return Object.values(window.__outputProbe.received).reduce((a, b) => a + b, 0)');
  }

  /** The grid size each session last sent with ssh_resize. */
  async sizes(): Promise<Record<string, { cols: number; rows: number }>> {
    return this.driver.executeScript('return window.__outputProbe.sizes');
  }

  /** Waits until the emulator has processed the watched text and drawn it; its state then. */
  async waitShown(index: number, timeout = 120_000): Promise<Watch> {
    let state = await this.watchState(index);
    const deadline = Date.now() + timeout;
    while (state.shownAt === undefined) {
      if (Date.now() > deadline) throw new Error(`"${state.text}" was not shown within ${timeout} ms`);
      await new Promise((r) => setTimeout(r, 20));
      state = await this.watchState(index);
    }
    return state;
  }

  /** The page time of the last key pressed. */
  async lastKeyAt(): Promise<number> {
    return this.driver.executeScript<number>('const keys = window.__outputProbe.keys; return keys[keys.length - 1].at');
  }

  async now(): Promise<number> {
    return this.driver.executeScript<number>('return performance.now()');
  }

  /** Waits until a session's output has been quiet for `quietMs`; the page time of its last acknowledgement. */
  async waitQuiet(sessionId: string, quietMs = 1000, timeout = 60_000): Promise<number> {
    const deadline = Date.now() + timeout;
    let last = {};
    while (Date.now() < deadline) {
      const state = await this.driver.executeScript<{ now: number; data: number; ack: number; received: number; acked: number }>(
        `const p = window.__outputProbe, id = arguments[0];
         return { now: performance.now(), data: p.lastDataAt[id] || 0, ack: p.lastAckAt[id] || 0,
                  received: p.received[id] || 0, acked: p.acked[id] || 0 };`,
        sessionId,
      );
      if (state.acked >= state.received && state.now - Math.max(state.data, state.ack) >= quietMs) return state.ack;
      last = state;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`the output never went quiet: ${JSON.stringify(last)}`);
  }

  async sampleBacklog(sessionId: string): Promise<void> {
    await this.driver.executeScript('window.__outputProbe.sampleBacklog(arguments[0])', sessionId);
  }

  /** The page's unprocessed output of the session, sampled every 10 ms since `sampleBacklog`. */
  async stopBacklog(): Promise<number[]> {
    return this.driver.executeScript<number[]>('return window.__outputProbe.stopBacklog()');
  }

  async startGaps(): Promise<void> {
    await this.driver.executeScript('window.__outputProbe.startGaps()');
  }

  /** The longest time the page's main thread was busy since `startGaps`, in ms. */
  async stopGaps(): Promise<number> {
    return this.driver.executeScript<number>('return window.__outputProbe.stopGaps()');
  }

  /** The round trip of build_info from the page, in ms. */
  async buildInfoMs(): Promise<number> {
    return (await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const started = performance.now();
       window.korvelt.invoke('build_info', {}).then(() => done(performance.now() - started), () => done(-1));`,
    )) as number;
  }
}
