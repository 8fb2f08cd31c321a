import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decodeBase64 } from './base64';
import { EARLY_OUTPUT_BYTE_LIMIT, OUTPUT_FLUSH_DELAY_MS, OutputHub } from './output-hub';

const bytes = (text: string) => new TextEncoder().encode(text);
const text = (data: Uint8Array) => new TextDecoder().decode(data);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('OutputHub', () => {
  it('hands chunks that arrive close together to the view as one write', () => {
    const hub = new OutputHub();
    const sink = vi.fn();
    hub.attach('s1', sink);
    hub.deliver('s1', bytes('hel'));
    hub.deliver('s1', bytes('lo'));
    expect(sink).not.toHaveBeenCalled();
    vi.advanceTimersByTime(OUTPUT_FLUSH_DELAY_MS);
    expect(sink).toHaveBeenCalledTimes(1);
    expect(text(sink.mock.calls[0]?.[0])).toBe('hello');
  });

  it('never writes the output of another session', () => {
    const hub = new OutputHub();
    const sink = vi.fn();
    hub.attach('s1', sink);
    hub.deliver('s2', bytes('not mine'));
    vi.runAllTimers();
    expect(sink).not.toHaveBeenCalled();
  });

  it('holds output that arrives before the view and hands it over on attach', () => {
    const hub = new OutputHub();
    hub.deliver('s1', bytes('login: '));
    vi.runAllTimers();
    const sink = vi.fn();
    hub.attach('s1', sink);
    vi.runAllTimers();
    expect(text(sink.mock.calls[0]?.[0])).toBe('login: ');
  });

  it('keeps a character split across two events whole, since bytes are joined before decoding', () => {
    const hub = new OutputHub();
    const sink = vi.fn();
    hub.attach('s1', sink);
    const euro = bytes('€');
    hub.deliver('s1', euro.slice(0, 1));
    hub.deliver('s1', euro.slice(1));
    vi.runAllTimers();
    expect(text(sink.mock.calls[0]?.[0])).toBe('€');
  });

  it('keeps only the newest held output within its budget', () => {
    const hub = new OutputHub();
    const chunk = new Uint8Array(EARLY_OUTPUT_BYTE_LIMIT / 2).fill(65);
    hub.deliver('s1', bytes('old'));
    hub.deliver('s1', chunk);
    hub.deliver('s1', chunk);
    const sink = vi.fn();
    hub.attach('s1', sink);
    vi.runAllTimers();
    expect(sink.mock.calls[0]?.[0]).toHaveLength(EARLY_OUTPUT_BYTE_LIMIT);
  });

  it('stops delivering after detach and forgets a dropped session', () => {
    const hub = new OutputHub();
    const sink = vi.fn();
    const detach = hub.attach('s1', sink);
    detach();
    hub.deliver('s1', bytes('late'));
    hub.drop('s1');
    hub.attach('s1', sink);
    vi.runAllTimers();
    expect(sink).not.toHaveBeenCalled();
  });
});

describe('decodeBase64', () => {
  it.each([
    ['three bytes from four characters', 'aGk6', [104, 105, 58]],
    ['a byte that is no UTF-8 stays as it is', '/w==', [255]],
    ['a text that is no base64 gives nothing', '@@@', []],
  ])('%s', (_case, data, expected) => {
    expect([...decodeBase64(data)]).toEqual(expected);
  });
});
