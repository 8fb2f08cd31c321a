// After an approved command ran: waiting for its output to settle, cutting out what it
// printed, and the question that sends it back to the assistant.

export const MAX_FOLLOW_UPS = 5;
export const FOLLOW_UP_OUTPUT_MAX_CHARS = 8_000;
export const FOLLOW_UP_FALLBACK_LINES = 48;

export interface SettleTiming {
  firstPauseMs: number;
  pollMs: number;
  stableMs: number;
  limitMs: number;
}

export const FIRST_WAIT: SettleTiming = { firstPauseMs: 300, pollMs: 120, stableMs: 900, limitMs: 25_000 };
export const ECHO_WAIT: SettleTiming = { firstPauseMs: 800, pollMs: 120, stableMs: 1_200, limitMs: 25_000 };

export interface WaitClock {
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export const realClock: WaitClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

const trimEnd = (text: string | null) => (text ?? '').trimEnd();

/**
 * Reads the output until it has changed from `before` and then stayed the same for the stable
 * time; at the limit the output of that moment is taken as it is.
 */
export async function waitForSettledOutput(
  read: () => string | null,
  before: string | null,
  timing: SettleTiming,
  clock: WaitClock = realClock,
): Promise<string | null> {
  const start = clock.now();
  await clock.sleep(timing.firstPauseMs);
  const old = trimEnd(before);
  let last: string | null = null;
  let stableSince = 0;
  for (;;) {
    const current = read();
    const text = trimEnd(current);
    const now = clock.now();
    if (text !== '' && text !== old) {
      if (last !== text) {
        last = text;
        stableSince = now;
      } else if (now - stableSince >= timing.stableMs) {
        return current;
      }
    }
    if (now - start >= timing.limitMs) return current;
    await clock.sleep(timing.pollMs);
  }
}

function lastChars(text: string): string {
  return text.length > FOLLOW_UP_OUTPUT_MAX_CHARS ? `…${text.slice(text.length - FOLLOW_UP_OUTPUT_MAX_CHARS)}` : text;
}

function lastLines(text: string): string {
  return text.split('\n').slice(-FOLLOW_UP_FALLBACK_LINES).join('\n').trim();
}

/** What the command printed: the output after the old output, else the newest lines. */
export function outputSince(before: string | null, after: string | null): string | null {
  if (after === null || after.trim() === '') return null;
  const old = trimEnd(before);
  if (old === '') return lastChars(after.trim());
  const rest = after.startsWith(old) ? after.slice(old.length).trim() : '';
  const taken = rest !== '' ? rest : lastLines(after);
  return taken === '' ? null : lastChars(taken);
}

/** The shell only echoed the command back; its own output is still to come. */
export function isOnlyEcho(output: string | null, command: string): boolean {
  const text = output?.trim() ?? '';
  const cmd = command.trim();
  if (text === '' || text === cmd) return true;
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  if (lines.length === 1 && text.includes(cmd)) return true;
  return text.length <= cmd.length + 8 && text.includes(cmd);
}

export interface FollowUpStep {
  index: number;
  count: number;
}

export function followUpText(command: string, step: FollowUpStep, output: string | null): string {
  const stepText = step.count > 1 ? ` (step ${step.index}/${step.count})` : '';
  const outputPart =
    output && output.trim() !== ''
      ? `\n\nTerminal output:\n\`\`\`\n${output.trim()}\n\`\`\``
      : '\n\nRead the new terminal output in scrollback from this command.';
  return (
    `The user approved and ran this command${stepText}:\n\n\`\`\`bash\n${command.trim()}\n\`\`\`` +
    outputPart +
    '\n\nAnalyze this output for the original issue. Summarize what the command revealed, update your diagnosis, ' +
    'then either conclude or propose exactly ONE next safe command in a single fenced bash block. ' +
    'Do not propose multiple commands at once.' +
    '\n\nIf the output is a list of items (servers, PM2 apps, containers, processes, etc.) and the user must pick one, ' +
    'do NOT propose a command yet. Instead ask them to select the item in the terminal, then use ' +
    '"Run command for selection" or tell you which item they want.'
  );
}
