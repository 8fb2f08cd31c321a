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
  // Where the watched bytes start in \`data\`, or -1: candidates for the first byte are found by
  // the engine's own search, so a flood costs the page little beside what the view costs it.
  const find = (data, bytes) => {
    for (let at = data.indexOf(bytes[0]); at >= 0 && at + bytes.length <= data.length; at = data.indexOf(bytes[0], at + 1)) {
      let i = 1;
      while (i < bytes.length && data[at + i] === bytes[i]) i += 1;
      if (i === bytes.length) return at;
    }
    return -1;
  };
  // Looks for a watched text in an event, and in the end of the one before with the start of
  // this one, for a text that spans two events.
  const look = (watch, data, base) => {
    const size = watch.bytes.length;
    const found = (at) => {
      watch.end = at + size;
      watch.arrivedAt = performance.now();
    };
    const joined = new Uint8Array(watch.tail.length + Math.min(size, data.length));
    joined.set(watch.tail);
    joined.set(data.subarray(0, size), watch.tail.length);
    const spanning = find(joined, watch.bytes);
    if (spanning >= 0) return found(base - watch.tail.length + spanning);
    const at = find(data, watch.bytes);
    if (at >= 0) return found(base + at);
    // The last bytes a later match could start in.
    watch.tail = data.length >= size ? data.slice(data.length - size + 1) : joined.slice(Math.max(0, joined.length - size + 1));
  };
  window.korvelt.listen('ssh:data', (payload) => {
    const id = payload.sessionId;
    const data = payload.data;
    const base = probe.received[id] || 0;
    for (const watch of probe.watches) {
      if (watch.sessionId === id && watch.end === undefined) look(watch, data, base);
    }
    probe.received[id] = base + data.length;
    probe.lastDataAt[id] = performance.now();
    settle(id);
  });
  document.addEventListener('keydown', (event) => probe.keys.push({ key: event.key, at: performance.now() }), true);
  probe.watch = (sessionId, text) => {
    const bytes = new TextEncoder().encode(text);
    probe.watches.push({ sessionId, text, bytes, tail: new Uint8Array(0), startedAt: performance.now(), receivedBefore: probe.received[sessionId] || 0 });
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
