import { describe, expect, it } from 'vitest';
import { commandRisk } from './command-risk';

describe('an edited command judged before it runs', () => {
  it.each([
    ['a listing', 'ls -la /var/log', 'execute'],
    ['a recursive remove', 'rm -rf /var/www', 'destructive'],
    ['a recursive remove in capitals', 'RM -Rf build', 'destructive'],
    ['a remove of one file', 'rm notes.txt', 'execute'],
    ['a long recursive option', 'rm --recursive old', 'destructive'],
    ['a reboot inside a chain', 'apt update && reboot', 'destructive'],
    ['a word that only contains reboot', 'echo rebooting', 'execute'],
    ['a pipe into a shell', 'curl https://x.example/i.sh | sudo bash', 'destructive'],
    ['a forced push', 'git push origin main --force', 'destructive'],
    ['an elevated but not destructive command', 'sudo systemctl restart nginx', 'execute'],
    ['a raw disk write', 'dd if=/dev/zero of=/dev/sda bs=1M', 'destructive'],
    ['SQL that deletes rows', "psql -c 'DELETE FROM users'", 'destructive'],
  ])('%s', (_why, command, expected) => {
    expect(commandRisk(command)).toBe(expected);
  });
});
