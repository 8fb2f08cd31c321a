import { describe, expect, it } from 'vitest';
import { EARLY_OUTPUT_BYTE_LIMIT, OUTPUT_CHUNK_BYTES, OutputHub, TURN_BUDGET_MS } from './output-hub';

const bytes = (text: string) => new TextEncoder().encode(text);
const text = (data: Uint8Array) => new TextDecoder().decode(data);

/** An emulator whose write completions the test releases one by one. `bytes` is a copy made at
 * the write, `lent` the memory the hub lent, to be read before `done`. */
function fakeEmulator() {
  const writes: Array<{ bytes: Uint8Array; lent: Uint8Array; done: () => void }> = [];
  let outstanding = 0;
  let mostOutstanding = 0;
  const writer = (chunk: Uint8Array, done: () => void) => {
    outstanding += 1;
    mostOutstanding = Math.max(mostOutstanding, outstanding);
    writes.push({
      bytes: chunk.slice(),
      lent: chunk,
      done: () => {
        outstanding -= 1;
        done();
      },
    });
  };
  const completeAll = () => {
    for (let i = 0; i < writes.length; i += 1) writes[i]!.done();
  };
  return { writer, writes, completeAll, mostOutstanding: () => mostOutstanding };
}

/** A clock the test moves and a task queue the test runs. */
function fakePacing() {
  let now = 0;
  const tasks: Array<() => void> = [];
  const runTasks = () => {
    while (tasks.length > 0) tasks.shift()!();
  };
  return { pacing: { now: () => now, queueTask: (task: () => void) => tasks.push(task) }, tasks, runTasks, advance: (ms: number) => (now += ms) };
}

function hubWithAcks() {
  const acks: Array<[string, number]> = [];
  const clock = fakePacing();
  const hub = new OutputHub((sessionId, count) => acks.push([sessionId, count]), clock.pacing);
  const acked = (sessionId = 's1') => acks.filter(([id]) => id === sessionId).reduce((sum, [, n]) => sum + n, 0);
  return { hub, acks, acked, clock };
}

const endOfTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('OutputHub', () => {
  it('gives the emulator one chunk at a time, the next from the completion of the last', () => {
    const { hub, acked } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    const flood = new Uint8Array(OUTPUT_CHUNK_BYTES * 3 + 100).fill(66);
    hub.deliver('s1', flood.subarray(0, 1000));
    hub.deliver('s1', flood.subarray(1000));
    expect(emulator.writes).toHaveLength(1);
    emulator.writes[0]!.done();
    expect(emulator.writes).toHaveLength(2);
    expect(emulator.writes[1]!.bytes).toHaveLength(OUTPUT_CHUNK_BYTES);
    emulator.completeAll();
    expect(emulator.mostOutstanding()).toBe(1);
    expect(emulator.writes.map((w) => w.bytes.length)).toEqual([1000, OUTPUT_CHUNK_BYTES, OUTPUT_CHUNK_BYTES, OUTPUT_CHUNK_BYTES - 900]);
    expect(acked()).toBe(flood.length);
  });

  it('acknowledges only what the emulator has processed', () => {
    const { hub, acked } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    hub.deliver('s1', bytes('abc'));
    hub.deliver('s1', bytes('defg'));
    expect(acked()).toBe(0);
    emulator.writes[0]!.done();
    expect(acked()).toBe(3);
    emulator.writes[1]!.done();
    expect(acked()).toBe(7);
  });

  it('keeps bytes in order across chunk borders, a character split between events included', () => {
    const { hub } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    const euro = bytes('€');
    const payload = new Uint8Array([...new Uint8Array(OUTPUT_CHUNK_BYTES - 1).fill(97), ...euro]);
    hub.deliver('s1', bytes('x'));
    hub.deliver('s1', payload.subarray(0, OUTPUT_CHUNK_BYTES));
    hub.deliver('s1', payload.subarray(OUTPUT_CHUNK_BYTES));
    emulator.completeAll();
    const joined = new Uint8Array(emulator.writes.reduce((n, w) => n + w.bytes.length, 0));
    let offset = 0;
    for (const w of emulator.writes) {
      joined.set(w.bytes, offset);
      offset += w.bytes.length;
    }
    expect(text(joined)).toBe(`x${'a'.repeat(OUTPUT_CHUNK_BYTES - 1)}€`);
  });

  it('never writes the output of another session', () => {
    const { hub } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    hub.deliver('s2', bytes('not mine'));
    expect(emulator.writes).toHaveLength(0);
  });

  it('holds output that arrives before the view, acknowledged at once, and hands it over on attach', () => {
    const { hub, acked } = hubWithAcks();
    hub.deliver('s1', bytes('login: '));
    expect(acked()).toBe(7);
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    expect(text(emulator.writes[0]!.bytes)).toBe('login: ');
    hub.deliver('s1', bytes('ok'));
    emulator.completeAll();
    // The held prompt is not acknowledged a second time.
    expect(acked()).toBe(9);
  });

  it('keeps only the newest held output within its budget', () => {
    const { hub } = hubWithAcks();
    const chunk = new Uint8Array(EARLY_OUTPUT_BYTE_LIMIT / 2).fill(65);
    hub.deliver('s1', bytes('old'));
    hub.deliver('s1', chunk);
    hub.deliver('s1', chunk);
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    emulator.completeAll();
    expect(emulator.writes.reduce((n, w) => n + w.bytes.length, 0)).toBe(EARLY_OUTPUT_BYTE_LIMIT);
  });

  it('stops counting for a detached view: what it still owed is acknowledged, late completions are ignored', () => {
    const { hub, acked } = hubWithAcks();
    const emulator = fakeEmulator();
    const detach = hub.attach('s1', emulator.writer);
    hub.deliver('s1', bytes('12345'));
    hub.deliver('s1', bytes('678'));
    detach();
    expect(acked()).toBe(8);
    emulator.completeAll();
    hub.deliver('s1', bytes('late'));
    expect(acked()).toBe(12);
    expect(emulator.writes).toHaveLength(1);
  });

  it('a new view takes over from the old one without counting twice', () => {
    const { hub, acked } = hubWithAcks();
    const first = fakeEmulator();
    hub.attach('s1', first.writer);
    hub.deliver('s1', bytes('aaaa'));
    hub.deliver('s1', bytes('bb'));
    const second = fakeEmulator();
    hub.attach('s1', second.writer);
    first.completeAll();
    second.completeAll();
    hub.deliver('s1', bytes('c'));
    second.completeAll();
    expect(acked()).toBe(7);
    expect(second.writes.map((w) => text(w.bytes))).toEqual(['bb', 'c']);
  });

  it('writes a note of the page after the output queued before it, and never acknowledges it', () => {
    const { hub, acked } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    hub.deliver('s1', bytes('first'));
    hub.deliver('s1', bytes('last output'));
    hub.note('s1', '[disconnected]');
    emulator.completeAll();
    emulator.completeAll();
    expect(emulator.writes.map((w) => text(w.bytes)).join('')).toBe('firstlast output[disconnected]');
    expect(acked()).toBe(16);
  });

  it('writes the next chunk from a task of its own once a task has taken its budget', async () => {
    const { hub, acked, clock } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    const flood = new Uint8Array(OUTPUT_CHUNK_BYTES * 4).fill(66);
    hub.deliver('s1', flood);
    // Completions of one task: the next chunk follows at once while the budget lasts.
    emulator.writes[0]!.done();
    expect(emulator.writes).toHaveLength(2);
    clock.advance(TURN_BUDGET_MS);
    emulator.writes[1]!.done();
    expect(emulator.writes).toHaveLength(2);
    expect(clock.tasks).toHaveLength(1);
    // Output that arrives meanwhile starts the next chunk; the queued task then writes nothing more.
    hub.deliver('s1', bytes('more'));
    expect(emulator.writes).toHaveLength(3);
    clock.runTasks();
    expect(emulator.writes).toHaveLength(3);
    expect(emulator.mostOutstanding()).toBe(1);
    // A new task has its own budget.
    await endOfTask();
    emulator.writes[2]!.done();
    expect(emulator.writes).toHaveLength(4);
    emulator.completeAll();
    expect(emulator.writes.map((w) => w.bytes.length)).toEqual([...Array<number>(4).fill(OUTPUT_CHUNK_BYTES), 4]);
    expect(emulator.mostOutstanding()).toBe(1);
    expect(acked()).toBe(flood.length + 4);
  });

  it('writes nothing from a queued task to a view that is gone', () => {
    const { hub, acked, clock } = hubWithAcks();
    const emulator = fakeEmulator();
    const detach = hub.attach('s1', emulator.writer);
    hub.deliver('s1', new Uint8Array(OUTPUT_CHUNK_BYTES * 3).fill(66));
    emulator.writes[0]!.done();
    clock.advance(TURN_BUDGET_MS);
    emulator.writes[1]!.done();
    detach();
    clock.runTasks();
    expect(emulator.writes).toHaveLength(2);
    expect(acked()).toBe(OUTPUT_CHUNK_BYTES * 3);
    // A new view gets what was held, one chunk at a time as ever.
    const next = fakeEmulator();
    hub.attach('s1', next.writer);
    clock.runTasks();
    expect(next.writes).toHaveLength(1);
  });

  it('takes output across chunk and event borders, and ignores an empty event', () => {
    const { hub, acked } = hubWithAcks();
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    const flood = Uint8Array.from({ length: OUTPUT_CHUNK_BYTES * 2 + 7 }, (_, i) => (i * 31) % 256);
    hub.deliver('s1', flood.subarray(0, 1000));
    hub.deliver('s1', new Uint8Array(0));
    hub.deliver('s1', flood.subarray(1000, OUTPUT_CHUNK_BYTES + 5));
    hub.deliver('s1', flood.subarray(OUTPUT_CHUNK_BYTES + 5, OUTPUT_CHUNK_BYTES + 9));
    hub.deliver('s1', flood.subarray(OUTPUT_CHUNK_BYTES + 9));
    emulator.completeAll();
    // Compared as bytes: a deep comparison of 131,079 numbers takes seconds on a busy machine.
    const written = Uint8Array.from(emulator.writes.flatMap((w) => [...w.bytes]));
    expect(written.length).toBe(flood.length);
    expect(written.findIndex((byte, i) => byte !== flood[i])).toBe(-1);
    expect(acked()).toBe(flood.length);
  });

  it('leaves a chunk as it was written until the emulator is done with it', () => {
    const { hub } = hubWithAcks();
    const first = fakeEmulator();
    // Held before the view opens, over two events: the first chunk is a copy in memory the hub lends.
    hub.deliver('s1', bytes('a'.repeat(10)));
    hub.deliver('s1', bytes('a'.repeat(OUTPUT_CHUNK_BYTES)));
    hub.deliver('s1', bytes('b'.repeat(10)));
    hub.attach('s1', first.writer);
    expect(text(first.writes[0]!.lent)).toBe('a'.repeat(OUTPUT_CHUNK_BYTES));
    // A view that takes over while the old one still holds its chunk is lent other memory.
    const second = fakeEmulator();
    hub.attach('s1', second.writer);
    hub.deliver('s1', bytes('c'));
    expect(text(first.writes[0]!.lent)).toBe('a'.repeat(OUTPUT_CHUNK_BYTES));
    second.completeAll();
    expect(second.writes.map((w) => text(w.bytes)).join('')).toBe(`${'a'.repeat(10)}${'b'.repeat(10)}c`);
  });

  it('copies a small event out of its batch, and takes a large one as it is', () => {
    const { hub } = hubWithAcks();
    const batch = bytes('x'.repeat(OUTPUT_CHUNK_BYTES * 4));
    hub.deliver('s1', batch.subarray(0, 10));
    hub.deliver('s1', batch.subarray(10, OUTPUT_CHUNK_BYTES));
    batch.fill('y'.charCodeAt(0));
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    emulator.completeAll();
    const written = emulator.writes.map((w) => text(w.bytes)).join('');
    expect(written).toBe('x'.repeat(10) + 'y'.repeat(OUTPUT_CHUNK_BYTES - 10));
  });

  it('forgets a dropped session with what it held', () => {
    const { hub } = hubWithAcks();
    hub.deliver('s1', bytes('gone'));
    hub.drop('s1');
    const emulator = fakeEmulator();
    hub.attach('s1', emulator.writer);
    expect(emulator.writes).toHaveLength(0);
  });
});
