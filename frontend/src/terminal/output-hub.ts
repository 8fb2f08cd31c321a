// Routes the output events of every session to the terminal view that shows it, in batches:
// chunks that arrive close together reach the emulator as one write. Output that arrives before
// a session's view is attached (the shell prompt right after connecting) is held, within a
// budget, and handed over when the view attaches.

export type OutputSink = (bytes: Uint8Array) => void;

export const OUTPUT_FLUSH_DELAY_MS = 8;
export const EARLY_OUTPUT_BYTE_LIMIT = 256 * 1024;
export const EARLY_OUTPUT_SESSION_LIMIT = 8;

interface Pending {
  chunks: Uint8Array[];
  bytes: number;
}

function concat(chunks: Uint8Array[], bytes: number): Uint8Array {
  if (chunks.length === 1 && chunks[0]) return chunks[0];
  const out = new Uint8Array(bytes);
  let offset = 0;
  for (const chunk of chunks) {
    out.set(chunk, offset);
    offset += chunk.length;
  }
  return out;
}

export class OutputHub {
  private readonly pending = new Map<string, Pending>();
  private readonly sinks = new Map<string, OutputSink>();
  private flushTimer: ReturnType<typeof setTimeout> | null = null;

  deliver(sessionId: string, bytes: Uint8Array): void {
    if (bytes.length === 0) return;
    let entry = this.pending.get(sessionId);
    if (!entry) {
      entry = { chunks: [], bytes: 0 };
      this.pending.set(sessionId, entry);
    }
    entry.chunks.push(bytes);
    entry.bytes += bytes.length;
    if (!this.sinks.has(sessionId)) this.trimUnattached(sessionId, entry);
    this.scheduleFlush();
  }

  /** Sends the session's output to `sink` from now on, starting with what was held. */
  attach(sessionId: string, sink: OutputSink): () => void {
    this.sinks.set(sessionId, sink);
    if (this.pending.has(sessionId)) this.scheduleFlush();
    return () => {
      if (this.sinks.get(sessionId) === sink) this.sinks.delete(sessionId);
    };
  }

  /** Forgets a session that is gone, with any output still held for it. */
  drop(sessionId: string): void {
    this.pending.delete(sessionId);
    this.sinks.delete(sessionId);
  }

  flush(): void {
    this.flushTimer = null;
    for (const [sessionId, entry] of [...this.pending]) {
      const sink = this.sinks.get(sessionId);
      if (!sink) continue;
      this.pending.delete(sessionId);
      sink(concat(entry.chunks, entry.bytes));
    }
  }

  private scheduleFlush(): void {
    if (this.flushTimer === null) this.flushTimer = setTimeout(() => this.flush(), OUTPUT_FLUSH_DELAY_MS);
  }

  private trimUnattached(sessionId: string, entry: Pending): void {
    while (entry.bytes > EARLY_OUTPUT_BYTE_LIMIT && entry.chunks.length > 1) {
      entry.bytes -= entry.chunks.shift()?.length ?? 0;
    }
    const unattached = [...this.pending.keys()].filter((id) => !this.sinks.has(id));
    for (const id of unattached.slice(0, Math.max(0, unattached.length - EARLY_OUTPUT_SESSION_LIMIT))) {
      if (id !== sessionId) this.pending.delete(id);
    }
  }
}
