import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  paceRenders,
  RENDER_INTERVAL_MS,
  TYPING_RENDER_INTERVAL_MS,
  TYPING_SPELL_MS,
  type RenderClock,
} from './render-pacing';

// The emulator's draw debouncer as it behaves: requests widen the rows and ask for one frame,
// the frame draws them.
class FakeDebouncer {
  _animationFrame: number | undefined;
  _rowStart: number | undefined;
  _rowEnd: number | undefined;
  readonly drawn: Array<[number, number, number]> = [];
  constructor(private readonly clock: () => number) {}
  refresh(start: number, end: number): void {
    this._rowStart = Math.min(this._rowStart ?? start, start);
    this._rowEnd = Math.max(this._rowEnd ?? end, end);
    if (this._animationFrame) return;
    this._animationFrame = requestAnimationFrame(() => this._innerRefresh());
  }
  _innerRefresh(): void {
    this._animationFrame = undefined;
    if (this._rowStart === undefined || this._rowEnd === undefined) return;
    this.drawn.push([this._rowStart, this._rowEnd, this.clock()]);
    this._rowStart = undefined;
    this._rowEnd = undefined;
  }
}

let now = 0;
let frames: Array<() => void> = [];
let timers: Array<{ at: number; task: () => void }> = [];
const clock: RenderClock = {
  now: () => now,
  setTimeout: (task, ms) => {
    const timer = { at: now + ms, task };
    timers.push(timer);
    return timer;
  },
  clearTimeout: (handle) => {
    timers = timers.filter((timer) => timer !== handle);
  },
};

// Moves the clock on by `ms` in frames of 16 ms, firing the timers and frames that come due.
function advance(ms: number): void {
  const end = now + ms;
  while (now < end) {
    now = Math.min(end, now + 16);
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((t) => t !== timer);
      timer.task();
    }
    const due = frames;
    frames = [];
    for (const frame of due) frame();
  }
}

// An emulator whose output requests the rows it changed, as parsing does.
function pacedTerminal() {
  const debouncer = new FakeDebouncer(() => now);
  const parsedListeners = new Set<() => void>();
  const keyListeners = new Set<() => void>();
  const listenTo = (listeners: Set<() => void>) => (listener: () => void) => {
    listeners.add(listener);
    return { dispose: () => listeners.delete(listener) };
  };
  // The hidden input field's moves to the cursor, with the rows drawn when each happened.
  const inputMoves: number[] = [];
  const terminal = {
    _core: {
      _renderService: { _renderDebouncer: debouncer },
      _syncTextArea: () => {
        inputMoves.push(debouncer.drawn.length);
      },
    },
    onWriteParsed: listenTo(parsedListeners),
    onData: listenTo(keyListeners),
  };
  // Parsing output asks for its rows, then moves the input field to the cursor.
  const output = (start: number, end: number) => {
    debouncer.refresh(start, end);
    terminal._core._syncTextArea();
    for (const listener of parsedListeners) listener();
  };
  const key = () => {
    for (const listener of keyListeners) listener();
  };
  return { debouncer, output, key, parsedListeners, keyListeners, inputMoves, terminal, unpace: paceRenders(terminal, clock) };
}

beforeEach(() => {
  now = 1000;
  frames = [];
  timers = [];
  vi.stubGlobal('requestAnimationFrame', (frame: () => void) => frames.push(frame));
});

afterEach(() => vi.unstubAllGlobals());

describe('pacing draws', () => {
  it('draws output after a quiet spell on the next frame, and output asked for sooner once the interval is over, with every row asked for', () => {
    const { debouncer, output } = pacedTerminal();
    output(3, 3);
    advance(16);
    expect(debouncer.drawn).toEqual([[3, 3, 1016]]);
    output(0, 1);
    advance(16);
    output(20, 23);
    advance(16);
    expect(debouncer.drawn).toHaveLength(1);
    advance(RENDER_INTERVAL_MS);
    expect(debouncer.drawn).toHaveLength(2);
    const [start, end, at] = debouncer.drawn[1]!;
    expect([start, end]).toEqual([0, 23]);
    expect(at - 1016).toBeGreaterThanOrEqual(RENDER_INTERVAL_MS);
    expect(at - 1016).toBeLessThan(RENDER_INTERVAL_MS + 32);
    // Quiet for longer than the interval: the next key's echo is drawn on the next frame.
    advance(RENDER_INTERVAL_MS * 2);
    output(5, 5);
    advance(16);
    expect(debouncer.drawn).toHaveLength(3);
  });

  it('draws a flood at most once per interval', () => {
    const { debouncer, output } = pacedTerminal();
    for (let frame = 0; frame < 60; frame += 1) {
      output(0, 39);
      advance(16);
    }
    const times = debouncer.drawn.map(([, , at]) => at);
    expect(times.length).toBeLessThanOrEqual(Math.ceil((60 * 16) / RENDER_INTERVAL_MS));
    for (let i = 1; i < times.length; i += 1) expect(times[i]! - times[i - 1]!).toBeGreaterThanOrEqual(RENDER_INTERVAL_MS);
  });

  it.each([
    { what: 'nobody types', keyEvery: null, interval: RENDER_INTERVAL_MS },
    { what: 'the user types', keyEvery: 100, interval: TYPING_RENDER_INTERVAL_MS },
  ])('draws a flood once per $interval ms while $what', ({ keyEvery, interval }) => {
    const { debouncer, output, key } = pacedTerminal();
    for (let frame = 0; frame < 60; frame += 1) {
      if (keyEvery !== null && (frame * 16) % keyEvery < 16) key();
      output(0, 39);
      advance(16);
    }
    const gaps = debouncer.drawn.slice(1).map(([, , at], i) => at - debouncer.drawn[i]![2]);
    expect(gaps.length).toBeGreaterThan(3);
    for (const gap of gaps) {
      expect(gap).toBeGreaterThanOrEqual(interval);
      expect(gap).toBeLessThan(interval + 32);
    }
  });

  it('draws at the longer interval again once the typing has stopped for a spell', () => {
    const { debouncer, output, key } = pacedTerminal();
    key();
    for (let frame = 0; frame < Math.ceil((TYPING_SPELL_MS + 4 * RENDER_INTERVAL_MS) / 16); frame += 1) {
      output(0, 39);
      advance(16);
    }
    const last = debouncer.drawn.slice(-3).map(([, , at]) => at);
    expect(last[2]! - last[1]!).toBeGreaterThanOrEqual(RENDER_INTERVAL_MS);
    expect(last[1]! - last[0]!).toBeGreaterThanOrEqual(RENDER_INTERVAL_MS);
  });

  it('draws the echo of a key typed while a draw waits out the longer interval within the typing interval', () => {
    const { debouncer, output, key } = pacedTerminal();
    output(0, 39);
    advance(16);
    const drawnAt = debouncer.drawn[0]![2];
    output(0, 39);
    advance(16);
    key();
    output(7, 7);
    advance(TYPING_RENDER_INTERVAL_MS);
    expect(debouncer.drawn).toHaveLength(2);
    expect(debouncer.drawn[1]![2] - drawnAt).toBeLessThan(TYPING_RENDER_INTERVAL_MS + 32);
  });

  it('moves the input field to the cursor once per draw of a flood, after the draw', () => {
    const { debouncer, output, inputMoves } = pacedTerminal();
    for (let frame = 0; frame < 60; frame += 1) {
      output(0, 39);
      output(0, 39);
      advance(16);
    }
    expect(debouncer.drawn.length).toBeGreaterThan(3);
    expect(inputMoves).toEqual(debouncer.drawn.map((_, i) => i + 1));
  });

  it('moves the input field for output that waits on a draw once taken off, and at once after', () => {
    const { output, inputMoves, terminal, unpace } = pacedTerminal();
    output(0, 0);
    advance(16);
    output(1, 1);
    advance(16);
    expect(inputMoves).toEqual([1]);
    unpace();
    expect(inputMoves).toHaveLength(2);
    terminal._core._syncTextArea();
    expect(inputMoves).toHaveLength(3);
  });

  it('draws every frame of a scroll through the scrollback without new output', () => {
    const { debouncer, output } = pacedTerminal();
    output(0, 39);
    advance(16);
    for (let frame = 0; frame < 10; frame += 1) {
      debouncer.refresh(0, 39);
      advance(16);
    }
    expect(debouncer.drawn).toHaveLength(11);
  });

  it('lets a waiting draw go on the next frame when taken off, and draws unpaced after', () => {
    const { debouncer, output, parsedListeners, keyListeners, unpace } = pacedTerminal();
    output(0, 0);
    advance(16);
    output(1, 1);
    advance(16);
    unpace();
    expect(timers).toHaveLength(0);
    expect(parsedListeners.size).toBe(0);
    expect(keyListeners.size).toBe(0);
    advance(16);
    expect(debouncer.drawn.map(([start]) => start)).toEqual([0, 1]);
    output(2, 2);
    advance(16);
    expect(debouncer.drawn.map(([start]) => start)).toEqual([0, 1, 2]);
  });

  it('leaves an emulator without the parts it paces as it is', () => {
    const onWriteParsed = () => ({ dispose: () => undefined });
    const onData = onWriteParsed;
    for (const terminal of [{}, { _core: {} }, { _core: { _renderService: {} }, onWriteParsed, onData },
      { _core: { _renderService: { _renderDebouncer: {} } }, onWriteParsed, onData },
      { _core: { _renderService: { _renderDebouncer: new FakeDebouncer(() => now) } }, onData },
      { _core: { _renderService: { _renderDebouncer: new FakeDebouncer(() => now) } }, onWriteParsed }]) {
      expect(() => paceRenders(terminal, clock)()).not.toThrow();
    }
  });
});
