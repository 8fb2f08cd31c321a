// Routes the output events of every session to the terminal view that shows it, with flow
// control: the emulator gets one chunk of at most OUTPUT_CHUNK_BYTES at a time and the next from
// the completion of the last, so the page yields between chunks and keys, clicks and resizes are
// served in between. What the emulator has processed is acknowledged to the core, which stops
// reading a session that is too far ahead. Output that arrives while no view is attached (the
// shell prompt right after connecting) is held within a budget, acknowledged at once so it never
// holds the session back, and handed over when a view attaches.
//
// The emulator parses what it is given in slices of a few milliseconds and resumes after each
// from a timer; timers set from timers are held back by the engine to several milliseconds
// each, a quarter of the time under a flood. So once the completions of one task have taken
// a turn's budget, the next chunk is written from a task of its own, which lets the emulator
// end its slice with nothing left and resume without that wait; drawing and keys still come
// in between.

/** Writes one chunk and calls `done` once the emulator has processed it. The bytes are lent:
 * the hub fills the same memory with a later chunk once `done` has been called. */
export type OutputWriter = (bytes: Uint8Array, done: () => void) => void;
export type OutputAcknowledge = (sessionId: string, bytes: number) => void;

export const OUTPUT_CHUNK_BYTES = 64 * 1024;
export const EARLY_OUTPUT_BYTE_LIMIT = 256 * 1024;
export const EARLY_OUTPUT_SESSION_LIMIT = 8;
export const TURN_BUDGET_MS = 8;

/** The clock and the task queue the hub paces its writes by. */
export interface OutputPacing {
  now: () => number;
  /** Runs `task` in a task of its own, after what is already queued. */
  queueTask: (task: () => void) => void;
}

function messageTaskQueue(): (task: () => void) => void {
  let channel: MessageChannel | null = null;
  const queued: Array<() => void> = [];
  return (task) => {
    if (typeof MessageChannel === 'undefined') {
      setTimeout(task, 0);
      return;
    }
    if (!channel) {
      channel = new MessageChannel();
      channel.port1.onmessage = () => queued.shift()?.();
    }
    queued.push(task);
    channel.port2.postMessage(null);
  };
}

const PAGE_PACING: OutputPacing = { now: () => performance.now(), queueTask: messageTaskQueue() };

interface Piece {
  source: Uint8Array;
  /** The piece's first byte not yet taken, and how many are left. */
  start: number;
  length: number;
  /** Still to be acknowledged once processed (output of the core, not yet acknowledged). */
  owed: boolean;
}

interface Stream {
  pieces: Piece[];
  queued: number;
  writer: OutputWriter | null;
  /** Bytes of the chunk in the emulator that are still to be acknowledged; null when none is. */
  inFlight: number | null;
  /** Changes on every attach and detach, so a completion meant for an earlier view is ignored. */
  generation: number;
  /** The memory chunks are lent in; a view that is let go keeps its last one. */
  lent: Uint8Array | null;
}

/** Up to `limit` bytes from the front of the queue, with how many of them are owed. */
function takeChunk(stream: Stream, limit: number): { bytes: Uint8Array; owed: number } {
  const size = Math.min(limit, stream.queued);
  const first = stream.pieces[0]!;
  // Bytes that lie whole in one piece go as they are.
  const whole = first.length >= size ? first.source.subarray(first.start, first.start + size) : null;
  stream.lent ??= new Uint8Array(limit);
  let taken = 0;
  let owed = 0;
  while (taken < size) {
    const piece = stream.pieces[0]!;
    const part = Math.min(piece.length, size - taken);
    if (!whole) stream.lent.set(piece.source.subarray(piece.start, piece.start + part), taken);
    piece.start += part;
    piece.length -= part;
    if (piece.length === 0) stream.pieces.shift();
    if (piece.owed) owed += part;
    taken += part;
  }
  stream.queued -= size;
  return { bytes: whole ?? stream.lent.subarray(0, size), owed };
}

export class OutputHub {
  private readonly streams = new Map<string, Stream>();
  /** When the first completion of the running task came; null between tasks. */
  private turnStartedAt: number | null = null;

  constructor(
    private readonly acknowledge: OutputAcknowledge = () => {},
    private readonly pacing: OutputPacing = PAGE_PACING,
  ) {}

  /** Takes output bytes; a small view into a larger batch is copied, so it does not keep the
   * whole batch alive while it waits. */
  deliver(sessionId: string, bytes: Uint8Array): void {
    const length = bytes.length;
    if (length === 0) return;
    const source = length * 16 < bytes.buffer.byteLength ? bytes.slice() : bytes;
    const stream = this.streamOf(sessionId);
    stream.pieces.push({ source, start: 0, length, owed: stream.writer !== null });
    stream.queued += length;
    if (stream.writer) {
      this.pump(sessionId, stream);
      return;
    }
    this.acknowledge(sessionId, length);
    this.trimUnattached(sessionId, stream);
  }

  /** Writes a text of the page's own (a status line) after the output queued before it. */
  note(sessionId: string, text: string): void {
    const stream = this.streamOf(sessionId);
    const bytes = new TextEncoder().encode(text);
    stream.pieces.push({ source: bytes, start: 0, length: bytes.length, owed: false });
    stream.queued += bytes.length;
    this.pump(sessionId, stream);
  }

  /** Sends the session's output to `writer` from now on, starting with what was held. */
  attach(sessionId: string, writer: OutputWriter): () => void {
    const stream = this.streamOf(sessionId);
    if (stream.writer) this.release(sessionId, stream);
    stream.writer = writer;
    stream.generation += 1;
    this.pump(sessionId, stream);
    return () => {
      if (this.streams.get(sessionId) === stream && stream.writer === writer) this.release(sessionId, stream);
    };
  }

  /** Forgets a session that is gone, with any output still held for it. */
  drop(sessionId: string): void {
    const stream = this.streams.get(sessionId);
    if (stream) stream.generation += 1;
    this.streams.delete(sessionId);
  }

  private streamOf(sessionId: string): Stream {
    let stream = this.streams.get(sessionId);
    if (!stream) {
      stream = { pieces: [], queued: 0, writer: null, inFlight: null, generation: 0, lent: null };
      this.streams.set(sessionId, stream);
    }
    return stream;
  }

  private pump(sessionId: string, stream: Stream): void {
    const writer = stream.writer;
    if (!writer || stream.inFlight !== null || stream.queued === 0) return;
    const chunk = takeChunk(stream, OUTPUT_CHUNK_BYTES);
    stream.inFlight = chunk.owed;
    const generation = stream.generation;
    writer(chunk.bytes, () => {
      if (stream.generation !== generation || stream.inFlight === null) return;
      const owed = stream.inFlight;
      stream.inFlight = null;
      if (owed > 0) this.acknowledge(sessionId, owed);
      if (!this.turnSpent()) {
        this.pump(sessionId, stream);
        return;
      }
      this.pacing.queueTask(() => {
        if (stream.generation === generation) this.pump(sessionId, stream);
      });
    });
  }

  // True once the completions of the running task have taken the turn's budget.
  private turnSpent(): boolean {
    const now = this.pacing.now();
    if (this.turnStartedAt === null) {
      this.turnStartedAt = now;
      queueMicrotask(() => {
        this.turnStartedAt = null;
      });
    }
    return now - this.turnStartedAt >= TURN_BUDGET_MS;
  }

  // The view is gone: what it was given or still owed no longer holds the session back.
  private release(sessionId: string, stream: Stream): void {
    let owed = stream.inFlight ?? 0;
    for (const piece of stream.pieces) {
      if (piece.owed) owed += piece.length;
      piece.owed = false;
    }
    stream.writer = null;
    stream.inFlight = null;
    stream.lent = null;
    stream.generation += 1;
    if (owed > 0) this.acknowledge(sessionId, owed);
    this.trimUnattached(sessionId, stream);
  }

  // Unattached output is all acknowledged; only the newest of it is kept, for a few sessions.
  private trimUnattached(sessionId: string, stream: Stream): void {
    while (stream.queued > EARLY_OUTPUT_BYTE_LIMIT && stream.pieces.length > 1) {
      stream.queued -= stream.pieces.shift()?.length ?? 0;
    }
    const unattached = [...this.streams.entries()].filter(([, s]) => !s.writer && s.queued > 0).map(([id]) => id);
    for (const id of unattached.slice(0, Math.max(0, unattached.length - EARLY_OUTPUT_SESSION_LIMIT))) {
      if (id !== sessionId) this.streams.delete(id);
    }
  }
}
