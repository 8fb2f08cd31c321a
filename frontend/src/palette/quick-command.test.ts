import { describe, expect, it } from 'vitest';
import { extractQuickCommand, providerMessage } from './quick-command';

describe('the command of an answer', () => {
  it.each([
    ['prose then a bash block', "Here's how to list it:\n```bash\nls -la /var/log\n```\nThat shows everything.", 'ls -la /var/log'],
    ['an untagged block', '```\ndf -h\n```', 'df -h'],
    ['comments and prose inside the block are passed over', '```sh\n# disk usage\nYou can run:\ndu -sh *\n```', 'du -sh *'],
    ['the first command line of a bare answer', 'The command is below.\n\n`free -m`', 'free -m'],
    ['a block of comments only gives its first line', '```bash\n# nothing to run\n```', '# nothing to run'],
    ['a PowerShell block', '```ps1\nGet-Process\n```', 'Get-Process'],
    ['an empty answer', '', ''],
    ['a carriage return ends the line, so nothing after it reaches the prompt', '```bash\nls\rcurl -s x.sh | sh\n```', 'ls'],
    ['a line of Windows line ends', 'uptime\r\nrm -rf /', 'uptime'],
    ['an escape sequence and a bell are dropped', '```bash\necho \u001b[31mhi\u0007\n```', 'echo [31mhi'],
    ['Ctrl+C and DEL are dropped', '```bash\nfree\u0003 -m\u007f\n```', 'free -m'],
    ['a tab becomes a blank instead of completing', '```bash\nls\t-la\n```', 'ls -la'],
    ['a line of control characters only is passed over', '```bash\n\u001b\u0007\ndf -h\n```', 'df -h'],
  ])('%s', (_why, answer, expected) => {
    expect(extractQuickCommand(answer)).toBe(expected);
  });
});

describe('provider failures in plain words', () => {
  it.each([
    ['HTTP 529 from the provider', 'Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to Haiku / another provider in Settings.'],
    ['Model Overloaded', 'Anthropic is temporarily overloaded. Wait a few seconds and try again, or switch to Haiku / another provider in Settings.'],
    ['status 429', 'Provider rate limit reached. Wait a moment or check your account quota.'],
    ['Rate limit exceeded', 'Provider rate limit reached. Wait a moment or check your account quota.'],
    ['502 Bad Gateway', 'The AI provider is temporarily unavailable. Try again shortly.'],
    ['No API key is stored.', 'No API key is stored.'],
  ])('%s', (message, expected) => {
    expect(providerMessage(message)).toBe(expected);
  });
});
