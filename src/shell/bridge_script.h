#pragma once
// The page-side half of the bridge, injected before any page script runs. It defines
// window.korvelt and the entry points the shell and its page extension call back (event
// batches and updater progress). Kept free of eval so it runs under the page's policy.

namespace korvelt::shell {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.korvelt || !window.webkit || !window.webkit.messageHandlers.korvelt) return;
  const handler = window.webkit.messageHandlers.korvelt;
  // A list the shell wrote as a table of columns becomes the records JSON.parse makes of the
  // list of objects: the same keys in the same order, the same values. A column that is no
  // array holds the value of every record. Each record starts as a copy of one holding every
  // key and the shared values, so all share one shape and the engine fills them in place.
  const tableToRecords = ({ keys, columns, count }) => {
    const shape = {};
    const varying = [];
    for (let k = 0; k < keys.length; k += 1) {
      const column = columns[k];
      shape[keys[k]] = Array.isArray(column) ? null : column;
      if (Array.isArray(column)) varying.push(k);
    }
    // Grown by push: an array made at its full length is a sparse one from 100,000 on.
    const records = [];
    for (let i = 0; i < count; i += 1) {
      const record = { ...shape };
      for (let v = 0; v < varying.length; v += 1) {
        const k = varying[v];
        record[keys[k]] = columns[k][i];
      }
      records.push(record);
    }
    return records;
  };
  // The shell answers with the reply's message text, so the promise of postMessage settles as a
  // rejection that carries the envelope; a rejection without one is the engine's own failure.
  const call = async (kind, fields) => {
    let text;
    try {
      text = await handler.postMessage(JSON.stringify(Object.assign({ kind }, fields)));
    } catch (failure) {
      text = failure && failure.message;
      if (typeof text !== 'string' || !text.startsWith('{"ok":')) throw failure;
    }
    const reply = JSON.parse(text);
    if (reply.ok && reply.table) return tableToRecords(reply.table);
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  const listeners = new Map();
  const progress = new Map();
  let nextId = 1;
  const deliver = (batch) => {
    for (const [event, payload] of batch) {
      for (const entry of Array.from(listeners.values())) {
        if (entry.event !== event) continue;
        try { entry.handler(payload); } catch (error) { console.error(error); }
      }
    }
  };
  // A batch of events: per event a kind byte (1 for terminal output), the lengths of
  // its name, JSON payload and output, then those three. Output is added to the payload as
  // `data`, a view of the batch's own bytes.
  const text = new TextDecoder();
  const readFrames = (buffer) => {
    const view = new DataView(buffer);
    const bytes = new Uint8Array(buffer);
    const batch = [];
    let at = 0;
    while (at + 13 <= bytes.length) {
      const output = view.getUint8(at) === 1;
      const lengths = [view.getUint32(at + 1, true), view.getUint32(at + 5, true), view.getUint32(at + 9, true)];
      at += 13;
      const name = text.decode(bytes.subarray(at, (at += lengths[0])));
      const json = text.decode(bytes.subarray(at, (at += lengths[1])));
      const payload = json ? JSON.parse(json) : null;
      if (output && payload) payload.data = bytes.subarray(at, at + lengths[2]);
      at += lengths[2];
      batch.push([name, payload]);
    }
    return batch;
  };
  // The page extension hands over each batch the shell sends. It calls in from outside the
  // page's tasks, where what listeners leave for later (promise jobs) would wait for some other
  // task: each batch is handled in a task of its own, in order.
  const batches = [];
  const tasks = new MessageChannel();
  tasks.port1.onmessage = () => {
    const buffer = batches.shift();
    if (buffer) deliver(readFrames(buffer));
  };
  Object.defineProperty(window, '__korveltDeliverFrames', {
    value: (buffer) => {
      batches.push(buffer);
      tasks.port2.postMessage(null);
    },
  });
  Object.defineProperty(window, '__korveltUpdaterProgress', {
    value: (id, event) => { const onEvent = progress.get(id); if (onEvent) onEvent(event); },
  });
  const korvelt = {
    invoke: (command, args) => call('invoke', { command: String(command), args: args ?? {} }),
    listen: async (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event: String(event), handler });
      await call('listen', { event: String(event), id });
      return id;
    },
    unlisten: async (event, id) => {
      if (!listeners.delete(id)) return;
      await call('unlisten', { event: String(event), id });
    },
    dialog: Object.freeze({
      openFolder: () => call('dialog.openFolder', {}),
      saveFile: (suggestedName) => call('dialog.saveFile', { suggestedName: String(suggestedName ?? '') }),
    }),
    updater: Object.freeze({
      check: () => call('updater.check', {}),
      downloadAndInstall: async (onEvent) => {
        const id = nextId++;
        if (typeof onEvent === 'function') progress.set(id, onEvent);
        try { return await call('updater.downloadAndInstall', { id }); } finally { progress.delete(id); }
      },
    }),
    process: Object.freeze({ relaunch: () => call('process.relaunch', {}) }),
    // The page's answer to a "window:close-requested" question: "close", "keep" or "asking".
    window: Object.freeze({
      answerClose: (id, answer) => call('window.closeAnswer', { id: Number(id), answer: String(answer) }),
    }),
    // The emulator drew `bytes` of a terminal's output; the core holds output back until then.
    output: Object.freeze({
      acknowledge: (terminalId, bytes) => {
        call('output.ack', { terminalId: String(terminalId), bytes: Math.max(0, Math.floor(Number(bytes) || 0)) })
          .catch(() => undefined);
      },
    }),
  };
  Object.defineProperty(window, 'korvelt', { value: Object.freeze(korvelt) });
})();)JS";

}  // namespace korvelt::shell
