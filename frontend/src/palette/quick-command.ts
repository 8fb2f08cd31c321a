// Reading one shell command out of the assistant's answer, and the provider failures the quick
// command puts in plain words.

const FENCE = /```([^\n`]*)\r?\n([\s\S]*?)```/g;
const SHELL_TAGS = ['', 'bash', 'sh', 'shell', 'console', 'zsh', 'powershell', 'ps1'];
const PROSE_STARTS = ['here\'s', 'here is', 'the command', 'you can', 'try', 'note:', 'warning:', 'output:', 'example:'];

/** The body of the first fenced block that is shell or untagged, or null. */
function firstShellBlock(answer: string): string | null {
  for (const match of answer.matchAll(FENCE)) {
    if (SHELL_TAGS.includes((match[1] ?? '').trim().toLowerCase())) return match[2] ?? '';
  }
  return null;
}

const unticked = (line: string) => line.trim().replace(/^`+|`+$/g, '').trim();

// The command goes to the prompt unrun: a lone carriage return ends its line like a line feed
// (at the prompt it would run what came before), and any other control character, which the
// shell would act on, is dropped; a tab, which would complete, becomes a blank.
const LINE_BREAK = /\r\n|\r|\n/;
const CONTROLS = /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/g;
const promptSafe = (line: string) => line.replace(/\t/g, ' ').replace(CONTROLS, '');

function isCommandLine(line: string): boolean {
  const text = unticked(line);
  if (text === '' || text.startsWith('#')) return false;
  const lower = text.toLowerCase();
  return !PROSE_STARTS.some((start) => lower.startsWith(start));
}

/** The command of an answer, or the empty text when it holds none. */
export function extractQuickCommand(answer: string): string {
  const block = firstShellBlock(answer);
  const lines = (block ?? answer).split(LINE_BREAK).map(promptSafe);
  const found = lines.find(isCommandLine);
  return unticked(found ?? lines[0] ?? '');
}

export function providerMessage(message: string): string {
  const lower = message.toLowerCase();
  if (lower.includes('529') || lower.includes('overloaded')) {
    return 'Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to Haiku / another provider in Settings.';
  }
  if (lower.includes('429') || lower.includes('rate limit')) return 'Provider rate limit reached. Wait a moment or check your account quota.';
  if (lower.includes('503') || lower.includes('502')) return 'The AI provider is temporarily unavailable. Try again shortly.';
  return message;
}
