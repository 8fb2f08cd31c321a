import { describe, expect, it } from 'vitest';
import { ECHO_WAIT, FIRST_WAIT, followUpText, isOnlyEcho, outputSince, waitForSettledOutput, type WaitClock } from './follow-up';

/** A clock that only moves when the code under test sleeps. */
function fakeClock(): WaitClock & { elapsed: () => number } {
  let now = 0;
  return { now: () => now, sleep: async (ms) => void (now += ms), elapsed: () => now };
}

/** Output that changes at given moments: [from ms, text]. */
const outputOver = (clock: { now: () => number }, steps: Array<[number, string | null]>) => () => {
  let current: string | null = null;
  for (const [from, text] of steps) if (clock.now() >= from) current = text;
  return current;
};

describe('waiting for output to settle', () => {
  it('takes the output once it changed and then stayed the same for 900 ms', async () => {
    const clock = fakeClock();
    const read = outputOver(clock, [[0, '$ '], [500, '$ ls\na b'], [1000, '$ ls\na b\n$ ']]);
    expect(await waitForSettledOutput(read, '$ ', FIRST_WAIT, clock)).toBe('$ ls\na b\n$ ');
    expect(clock.elapsed()).toBeGreaterThanOrEqual(1900);
    expect(clock.elapsed()).toBeLessThan(2200);
  });

  it('takes the output as it is at 25 seconds when it never changes', async () => {
    const clock = fakeClock();
    expect(await waitForSettledOutput(() => '$ ', '$ ', FIRST_WAIT, clock)).toBe('$ ');
    expect(clock.elapsed()).toBeGreaterThanOrEqual(25_000);
    expect(clock.elapsed()).toBeLessThan(25_200);
  });

  it('does not count trailing blanks or an empty screen as a change', async () => {
    const clock = fakeClock();
    const read = outputOver(clock, [[0, '$   '], [2000, null]]);
    expect(await waitForSettledOutput(read, '$', FIRST_WAIT, clock)).toBeNull();
    expect(clock.elapsed()).toBeGreaterThanOrEqual(25_000);
  });

  it('pauses longer before its first read on the second wait', async () => {
    const clock = fakeClock();
    const reads: number[] = [];
    const read = () => {
      reads.push(clock.now());
      return 'done';
    };
    await waitForSettledOutput(read, 'before', ECHO_WAIT, clock);
    expect(reads[0]).toBe(800);
  });
});

describe('what the command printed', () => {
  const long = Array.from({ length: 60 }, (_, i) => `line ${i}`).join('\n');
  it.each([
    ['the part after the old output', '$ ', '$ uptime\n up 3 days\n$ ', 'uptime\n up 3 days\n$'],
    ['old output with trailing blanks still matches', '$   ', '$ echo hi\nhi', 'echo hi\nhi'],
    ['no old output gives the whole new text', null, '  fresh  ', 'fresh'],
    ['a scrolled screen gives its last 48 lines', 'something else', long, long.split('\n').slice(-48).join('\n')],
    ['nothing new at all gives none', '$ ', null, null],
    ['a blank screen gives none', '$ ', '   ', null],
  ])('%s', (_why, before, after, expected) => {
    expect(outputSince(before, after)).toBe(expected);
  });

  it('keeps the last 8,000 characters behind an ellipsis', () => {
    const out = outputSince(null, 'x'.repeat(9000) + 'END');
    expect(out).toHaveLength(8001);
    expect(out?.startsWith('…')).toBe(true);
    expect(out?.endsWith('END')).toBe(true);
  });
});

describe('output that is only the echo of the command', () => {
  it.each([
    ['none', null, true],
    ['blank', '  ', true],
    ['the command itself', 'uptime', true],
    ['one line holding the command', '$ uptime', true],
    ['at most 8 characters more', 'x uptime\ny', true],
    ['real output', 'uptime\n 11:00 up 3 days, load 0.1', false],
  ])('%s', (_why, output, expected) => {
    expect(isOnlyEcho(output, 'uptime')).toBe(expected);
  });
});

describe('the follow-up question', () => {
  it('quotes the step, the command and its output', () => {
    const text = followUpText(' df -h ', { index: 2, count: 3 }, ' /dev/sda1 90% ');
    expect(text.startsWith('The user approved and ran this command (step 2/3):\n\n```bash\ndf -h\n```')).toBe(true);
    expect(text).toContain('\n\nTerminal output:\n```\n/dev/sda1 90%\n```\n\nAnalyze this output');
    expect(text.endsWith('then use "Run command for selection" or tell you which item they want.')).toBe(true);
  });

  it('points at the scrollback when there is no output, and names no step for a single command', () => {
    const text = followUpText('true', { index: 1, count: 1 }, null);
    expect(text).toContain('this command:\n\n```bash\ntrue\n```\n\nRead the new terminal output in scrollback from this command.\n\nAnalyze');
  });
});
