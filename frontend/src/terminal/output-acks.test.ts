import { describe, expect, it } from 'vitest';
import { coalesceAcknowledgements } from './output-acks';

describe('coalescing acknowledgements', () => {
  it('sends what one task acknowledged as one message per session, and each later task apart', async () => {
    const sent: Array<[string, number]> = [];
    const acknowledge = coalesceAcknowledgements((id, bytes) => sent.push([id, bytes]));
    acknowledge('a', 65536);
    acknowledge('b', 10);
    acknowledge('a', 65536);
    expect(sent).toEqual([]);
    await Promise.resolve();
    expect(sent).toEqual([['a', 131072], ['b', 10]]);
    acknowledge('a', 5);
    await Promise.resolve();
    expect(sent).toEqual([['a', 131072], ['b', 10], ['a', 5]]);
  });

  it('keeps an acknowledgement made while the last ones are sent for the next flush', () => {
    const flushes: Array<() => void> = [];
    const sent: Array<[string, number]> = [];
    const acknowledge = coalesceAcknowledgements(
      (id, bytes) => {
        sent.push([id, bytes]);
        if (sent.length === 1) acknowledge('a', 7);
      },
      (flush) => flushes.push(flush),
    );
    acknowledge('a', 3);
    flushes.shift()!();
    expect(sent).toEqual([['a', 3]]);
    expect(flushes).toHaveLength(1);
    flushes.shift()!();
    expect(sent).toEqual([['a', 3], ['a', 7]]);
  });
});
