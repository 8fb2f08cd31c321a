/*
 * Holds the script that gives the page `window.korvelt`, with the page's calls and the shell's
 * pushes meeting in it. A call leaves through `send` as one JSON message naming its kind, and its
 * envelope comes back to settle the promise. `invoke` also files a list under a call id before it
 * posts, so that parts arriving ahead of the reply find where to go. Event batches and list parts
 * share one first-in, first-out queue, one task each, so they are handled in the order they came.
 * A reply may overtake queued parts, which is why `invoke` waits until `taken` reaches `queued`.
 */
#pragma once
// The page-side half of the bridge, injected before any page script runs. It defines
// window.korvelt and the entry points the shell and its page extension call back (event
// batches, parts of long lists and updater progress). Kept free of eval so it runs under the
// page's policy.

namespace korvelt::shell {

// The literal ends at the first `)JS"`, so the script must not contain that sequence. In a table,
// keys `id` and `kind` with columns `[7,8]` and `"x"` and count 2 give `{id:7,kind:"x"}` and
// `{id:8,kind:"x"}`; an array always means one value per record. Two parts of 500 records and a
// reply table of 200 give 700, the reply's records last. `listen` stores its handler before
// telling the shell, so no event sent in answer is missed. `deliver` walks a copy of the
// listeners, so a handler may add or remove some, and one that throws does not stop the rest.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.korvelt || !window.webkit || !window.webkit.messageHandlers.korvelt) return;
  const handler = window.webkit.messageHandlers.korvelt;
  // A list the shell wrote as a table of columns becomes the records JSON.parse makes of the
  // list of objects: the same keys in the same order, the same values, appended to `records`.
  // A column that is no array holds the value of every record. Each record starts as a copy of
  // one holding every key and the shared values, so all share one shape and the engine fills
  // them in place.
  const tableToRecords = ({ keys, columns, count }, records) => {
    const shape = {};
    const varying = [];
    for (let k = 0; k < keys.length; k += 1) {
      const column = columns[k];
      shape[keys[k]] = Array.isArray(column) ? null : column;
      if (Array.isArray(column)) varying.push(k);
    }
    // Grown by push: an array made at its full length is a sparse one from 100,000 on.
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
  const send = async (kind, fields) => {
    let text;
    try {
      text = await handler.postMessage(JSON.stringify(Object.assign({ kind }, fields)));
    } catch (failure) {
      text = failure && failure.message;
      if (typeof text !== 'string' || !text.startsWith('{"ok":')) throw failure;
    }
    return JSON.parse(text);
  };
  // Only commands write tables, and they come through invoke.
  const call = async (kind, fields) => {
    const reply = await send(kind, fields);
    if (reply.ok) return reply.value;
    throw reply.error;
  };
  // The page's own tasks, run in order: batches of events and parts of lists. The page
  // extension calls in from outside the page's tasks, where what listeners leave for later
  // (promise jobs) would wait for some other task. Each is a message the window posts to
  // itself, taken before any listener of the page hears it: a MessageChannel's message took a
  // millisecond or more to come, and as long of the page's time to post.
  const queue = [];
  const taskMark = `korvelt.task.${Math.random()}`;
  window.addEventListener('message', (event) => {
    if (event.source !== window || event.data !== taskMark) return;
    event.stopImmediatePropagation();
    const task = queue.shift();
    if (task) task();
  }, true);
  const inTask = (task) => {
    queue.push(task);
    window.postMessage(taskMark, '*');
  };
  const text = new TextDecoder();
  // A long list comes in parts ahead of its call's reply, each a table of its own: their
  // records are made as they come, while the shell reads the rest.
  const lists = new Map();
  // Each document numbers its calls from a start of its own: a part the shell sent to the
  // document before it, still on its way when this one loaded, names no call of this one.
  let nextCall = 1 + Math.floor(Math.random() * 2 ** 40);
  const takePart = (callId, part) => {
    const list = lists.get(callId);
    if (!list) return;
    list.queued += 1;
    inTask(() => {
      try {
        tableToRecords(JSON.parse(part), list.records);
      } catch {
        list.failure = 'The desktop bridge could not read part of a list.';
      }
      list.taken += 1;
      if (list.taken === list.queued && list.wake) list.wake();
    });
  };
  // Every part is sent before its reply, so each has come by the time the reply does.
  const partsTaken = async (list, parts) => {
    if (list.queued !== parts) throw 'The desktop bridge lost part of a list.';
    if (list.taken < list.queued) await new Promise((resolve) => { list.wake = resolve; });
    if (list.failure) throw list.failure;
    return list.records;
  };
  const invoke = async (command, args) => {
    const callId = nextCall++;
    const list = { records: [], queued: 0, taken: 0, failure: null, wake: null };
    lists.set(callId, list);
    try {
      const reply = await send('invoke', { command, args, callId });
      if (!reply.ok) throw reply.error;
      if (!reply.table) return reply.value;
      return tableToRecords(reply.table, await partsTaken(list, reply.parts || 0));
    } finally {
      lists.delete(callId);
    }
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
  // The page extension hands over each batch the shell sends, and each part of a list.
  Object.defineProperty(window, '__korveltDeliverFrames', {
    value: (buffer) => inTask(() => deliver(readFrames(buffer))),
  });
  Object.defineProperty(window, '__korveltReplyPart', { value: takePart });
  Object.defineProperty(window, '__korveltUpdaterProgress', {
    value: (id, event) => { const onEvent = progress.get(id); if (onEvent) onEvent(event); },
  });
  const korvelt = {
    invoke: (command, args) => invoke(String(command), args ?? {}),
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
