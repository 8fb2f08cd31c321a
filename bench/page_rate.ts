// How fast the page takes terminal output, split into its parts, measured inside the real web
// view: a plain script loop (to tell whether the engine compiles scripts at all, next to node);
// the emulator parsing alone (never opened); opened and drawn into an element the size of a
// pane, as is, with each chunk written from a task of its own, with the scroll area updated
// once a frame, and opened off screen (no rows drawn); and the whole page path (bridge events,
// the output hub, the session's own view and its acknowledgements), as is and
// with the pane's layout contained. Variants run back to back, repeated, in one run; the time
// inside the parser, the scrolled-line listeners and the row drawing is summed for some.
import type { WebDriver } from 'selenium-webdriver';

const PAGE_RATE_SCRIPT = `
const done = arguments[arguments.length - 1];
const [sessionId, megabytes, rounds, withPagePath] = arguments;
const CHUNK = 64 * 1024;
const HIGH_MARK = 1024 * 1024;
const BATCH_BUDGET = 512 * 1024;
const EVENT_BYTES = 256 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const nextTurn = () => new Promise((r) => setTimeout(r, 0));

// Base64 text in 76-column lines, as a shell shows it after the terminal's line discipline.
function floodBytes(total) {
  const random = new Uint8Array(57);
  const line = new Uint8Array(78);
  const out = new Uint8Array(total);
  let seed = 12345;
  for (let at = 0; at < total; at += 78) {
    for (let i = 0; i < 57; i += 1) { seed = (seed * 1103515245 + 12345) >>> 0; random[i] = seed >>> 24; }
    const text = btoa(String.fromCharCode(...random)) + '\\r\\n';
    for (let i = 0; i < 78; i += 1) line[i] = text.charCodeAt(i);
    out.set(line.subarray(0, Math.min(78, total - at)), at);
  }
  return out;
}

function jsLoop() {
  const started = performance.now();
  let x = 0;
  for (let i = 0; i < 200000000; i += 1) x = (x + Math.imul(i, 2654435761)) | 0;
  return { ms: performance.now() - started, x };
}

// The emulator's modules as the page loaded them: their names are in the entry script.
async function moduleExport(stem, name) {
  const entry = document.querySelector('script[type="module"][src]').src;
  const text = await (await fetch(entry)).text();
  const file = text.match(new RegExp(stem + '-[\\\\w-]+[.]js'));
  if (!file) throw new Error('no module named ' + stem + ' in ' + entry);
  // A chunk that bundles several modules exports each as a namespace of its own.
  const module = await import(new URL(file[0], entry).href);
  const found = module[name] ?? Object.values(module).find((value) => value && value[name])?.[name];
  if (!found) throw new Error('no export ' + name + ' in ' + file[0]);
  return found;
}

const channel = new MessageChannel();
const posted = [];
channel.port1.onmessage = () => posted.shift()?.();

// Each chunk from the completion of the last, or (fromTask) from a task of its own after it.
function writeAll(terminal, data, fromTask) {
  return new Promise((resolve) => {
    let at = 0;
    const next = () => {
      if (at >= data.length) return resolve();
      const chunk = data.subarray(at, at + CHUNK);
      at += chunk.length;
      terminal.write(chunk, fromTask ? () => { posted.push(next); channel.port2.postMessage(0); } : next);
    };
    next();
  });
}

const partsOf = {};

async function emulatorRun(Terminal, WebLinksAddon, data, variant, paneRect) {
  const options = Object.assign({ cols: variant.cols, rows: variant.rows, scrollback: 10000, cursorBlink: true,
    fontFamily: 'JetBrains Mono, monospace', fontSize: 14 }, variant.options || {});
  const terminal = new Terminal(options);
  let host = null;
  if (variant.open) {
    host = document.createElement('div');
    const left = variant.offscreen ? -10 * paneRect.width : paneRect.left;
    Object.assign(host.style, { position: 'fixed', left: left + 'px', top: paneRect.top + 'px',
      width: paneRect.width + 'px', height: paneRect.height + 'px', zIndex: 99999, background: '#000' });
    document.body.appendChild(host);
    if (variant.links) terminal.loadAddon(new WebLinksAddon(() => {}));
    terminal.open(host);
    // Experiment: the scroll area brought up to date once a frame instead of on every scrolled line.
    const viewport = variant.frameSync ? terminal._core?._viewport : null;
    if (viewport) {
      const sync = viewport._sync.bind(viewport);
      let queued = false;
      viewport._sync = () => {
        if (queued) return;
        queued = true;
        requestAnimationFrame(() => { queued = false; sync(); });
      };
    }
  }
  // Where the time goes: the parser (with what runs on every scrolled line inside it), the
  // listeners of each scrolled line, and the drawing of rows.
  const parts = { parse: 0, scrolled: 0, rows: 0 };
  const core = terminal._core;
  const timed = (owner, method, part) => {
    const original = owner?.[method];
    if (typeof original !== 'function') return;
    owner[method] = function (...args) {
      const at = performance.now();
      try { return original.apply(this, args); } finally { parts[part] += performance.now() - at; }
    };
  };
  if (variant.parts) {
    timed(core?._inputHandler, 'parse', 'parse');
    timed(core?._bufferService?._onScroll, 'fire', 'scrolled');
    timed(core?._renderService, '_renderRows', 'rows');
  }
  await nextTurn();
  const started = performance.now();
  await writeAll(terminal, data, variant.fromTask);
  const ms = performance.now() - started;
  terminal.dispose();
  host?.remove();
  if (variant.parts) partsOf[variant.name] = (partsOf[variant.name] || []).concat([parts]);
  return ms;
}

// A batch of ssh:data events as the shell writes it for the page extension: per event the kind
// byte of output, the lengths of name, payload and output, then those three.
function framesOf(pieces) {
  const encoder = new TextEncoder();
  const name = encoder.encode('ssh:data');
  const json = encoder.encode(JSON.stringify({ sessionId }));
  const size = pieces.reduce((sum, piece) => sum + 13 + name.length + json.length + piece.length, 0);
  const out = new Uint8Array(size);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const piece of pieces) {
    view.setUint8(at, 1);
    view.setUint32(at + 1, name.length, true);
    view.setUint32(at + 5, json.length, true);
    view.setUint32(at + 9, piece.length, true);
    at += 13;
    for (const part of [name, json, piece]) {
      out.set(part, at);
      at += part.length;
    }
  }
  return out.buffer;
}

// The page path: ssh:data events for the live session, in batches of the bridge's size,
// held back above the core's high mark of unacknowledged output.
async function pagePathRun(payloads, total) {
  const probe = window.__outputProbe;
  const ackedBefore = probe.acked[sessionId] || 0;
  const started = performance.now();
  let sent = 0;
  let next = 0;
  while (next < payloads.length || (probe.acked[sessionId] || 0) - ackedBefore < total) {
    const acked = (probe.acked[sessionId] || 0) - ackedBefore;
    if (next < payloads.length && sent - acked < HIGH_MARK) {
      const batch = [];
      let size = 0;
      while (next < payloads.length && size < BATCH_BUDGET && sent - acked < HIGH_MARK) {
        const payload = payloads[next++];
        batch.push(payload.data);
        size += payload.data.length;
        sent += payload.bytes;
      }
      window.__korveltDeliverFrames(framesOf(batch));
    }
    await nextTurn();
  }
  return performance.now() - started;
}

(async () => {
  const Terminal = await moduleExport('xterm', 'Terminal');
  const WebLinksAddon = await moduleExport('addon-web-links', 'WebLinksAddon');
  const total = Math.round(megabytes * 1e6);
  const data = floodBytes(total);
  const payloads = [];
  for (let at = 0; at < total; at += EVENT_BYTES) {
    const bytes = data.subarray(at, at + EVENT_BYTES);
    payloads.push({ data: bytes, bytes: bytes.length });
  }
  const pane = document.querySelector('[data-session-id="' + sessionId + '"]');
  const paneRect = pane.getBoundingClientRect();
  const screen = pane.querySelector('.xterm-screen')?.getBoundingClientRect() ?? paneRect;
  const cell = pane.querySelector('.xterm-rows > div')?.getBoundingClientRect();
  const rows = cell ? Math.max(1, Math.floor(screen.height / cell.height)) : 40;
  const cols = Math.max(20, Math.floor(screen.width / 8.4));
  const variants = [
    { name: 'emulator, parse only', open: false },
    { name: 'emulator, drawn', open: true, parts: true },
    { name: 'emulator, drawn, each chunk from a task of its own', open: true, fromTask: true, parts: true },
    { name: 'emulator, drawn, scroll area synced once a frame', open: true, frameSync: true, parts: true },
    { name: 'emulator, opened off screen (rows not drawn)', open: true, offscreen: true },
  ];
  const results = { jsLoop: [], size: { cols, rows, width: paneRect.width, height: paneRect.height } };
  for (const variant of variants) results[variant.name] = [];
  if (withPagePath) {
    results['page path (events, hub, view, acks)'] = [];
    results['page path, pane contained'] = [];
  }
  for (let round = 0; round < rounds; round += 1) {
    results.jsLoop.push(jsLoop().ms);
    for (const variant of variants) {
      results[variant.name].push(await emulatorRun(Terminal, WebLinksAddon, data, { ...variant, cols, rows }, paneRect));
      await sleep(200);
    }
    if (withPagePath) {
      results['page path (events, hub, view, acks)'].push(await pagePathRun(payloads, total));
      await sleep(200);
      const contained = pane.style.contain;
      pane.style.contain = 'strict';
      results['page path, pane contained'].push(await pagePathRun(payloads, total));
      pane.style.contain = contained;
      await sleep(200);
    }
  }
  results.parts = partsOf;
  return results;
})().then(done, (error) => done({ error: String(error) + ' ' + String(error && error.stack) }));
`;

export interface PageRates {
  error?: string;
  size?: object;
  jsLoop?: number[];
  [variant: string]: number[] | object | string | undefined;
}

/** Runs the page-side measurement against the session's view; figures in ms per variant. */
export async function measurePageRates(driver: WebDriver, sessionId: string, megabytes: number, rounds: number,
  withPagePath = true): Promise<PageRates> {
  await driver.manage().setTimeouts({ script: 600_000 });
  return (await driver.executeAsyncScript(PAGE_RATE_SCRIPT, sessionId, megabytes, rounds, withPagePath)) as PageRates;
}

/** The same plain loop in node, for comparison with the page's. */
export function nodeJsLoopMs(): number {
  const started = performance.now();
  let x = 0;
  for (let i = 0; i < 200000000; i += 1) x = (x + Math.imul(i, 2654435761)) | 0;
  if (x === 0.5) console.log(x);
  return performance.now() - started;
}
