import { describe, expect, it } from 'vitest';
import { terminalFontFamily } from './terminal-options';
import { bannerText, errorText, statusLabel, statusText } from './terminal-text';

describe('terminal texts', () => {
  it.each([
    ['opening_pty', 'opening pty…'],
    ['running', 'running'],
    ['starting', 'starting…'],
    ['hibernating', 'hibernating'],
  ])('labels the status %s as "%s"', (status, label) => {
    expect(statusLabel(status)).toBe(label);
  });

  it('writes status and error lines in their colours on lines of their own', () => {
    expect(statusText('connected')).toBe('\r\n\u001b[38;5;244m[status] connected\u001b[0m\r\n');
    expect(errorText('Connection lost.')).toBe('\r\n\u001b[38;5;203m[error] Connection lost.\u001b[0m\r\n');
  });

  it('marks a local terminal as local in its banner', () => {
    expect(bannerText('local')).toBe(
      '\u001b[38;5;178mKorvelt Terminal — LOCAL\u001b[0m\r\n\u001b[38;5;245mCommands run on this machine, not a remote host.\u001b[0m\r\n',
    );
    expect(bannerText('ssh')).toBe('\u001b[38;5;111mKorvelt Terminal\u001b[0m\r\n');
  });

  it.each([
    ['  Fira Code ', 'Fira Code, ui-monospace, SFMono-Regular, Menlo, Consolas, monospace'],
    ['', 'JetBrains Mono, ui-monospace, SFMono-Regular, Menlo, Consolas, monospace'],
  ])('font family %j', (family, expected) => {
    expect(terminalFontFamily(family)).toBe(expected);
  });
});
