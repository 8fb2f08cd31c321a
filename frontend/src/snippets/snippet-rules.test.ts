import { describe, expect, it } from 'vitest';
import { aSnippet } from '../test-support/records';
import { fillPlaceholders, filterSnippets, isDestructiveCommand, placeholderNumbers, snippetTags, withLineFeed } from './snippet-rules';


describe('placeholders', () => {
  it.each([
    ['echo $1 $10 $1', [1], 'a repeated placeholder is one field, $10 is none'],
    ['cp $2 $1', [1, 2], 'fields come in ascending order'],
    ['echo $0 $ $a', [], 'only $1 to $9 count'],
    ['tail -n $9', [9], 'the last digit is a placeholder'],
  ])('%s has the fields %j (%s)', (command, expected) => {
    expect(placeholderNumbers(command)).toEqual(expected);
  });

  it.each([
    ['echo $1 $10 $1', { 1: 'x' }, 'echo x $10 x'],
    ['cp $1 $2', { 1: 'a' }, 'cp a '],
    ['echo $12', { 1: 'x' }, 'echo $12'],
  ])('%s with %j previews as %j', (command, values, expected) => {
    expect(fillPlaceholders(command, values)).toBe(expected);
  });
});

describe('destructive-command test', () => {
  it.each([
    ['dd if=/dev/zero of=/dev/sda', true],
    ['DROP TABLE users;', true],
    ['psql -c "truncate   table logs"', true],
    ['sudo rm -rf /var/www', true],
    ['rm -fr build', true],
    ['mkfs.ext4 /dev/sdb1', true],
    ['sudo shutdown -h now', true],
    ['reboot-helper.sh', true],
    ['echo rebooted', false],
    ['rm -rfv build', false],
    ['add if=x', false],
    ['ls -la', false],
  ])('%s → %s', (text, expected) => {
    expect(isDestructiveCommand(text)).toBe(expected);
  });
});

describe('line feed of a run', () => {
  it.each([
    ['uptime', 'uptime\n'],
    ['uptime\n', 'uptime\n'],
  ])('%j is written as %j', (text, expected) => {
    expect(withLineFeed(text)).toBe(expected);
  });
});

describe('manager search and tag filter', () => {
  const snippets = [
    aSnippet({ id: 'a', name: 'Disk usage', command: 'df -h', tags: ['ops', 'Disk'] }),
    aSnippet({ id: 'b', name: 'Logs', command: 'journalctl -u $1', description: 'Follow a unit', tags: ['ops'] }),
    aSnippet({ id: 'c', name: 'Deploy', command: 'make deploy', tags: [] }),
  ];
  it.each([
    ['', null, ['a', 'b', 'c']],
    ['  FOLLOW ', null, ['b']],
    ['disk', null, ['a']],
    ['', 'ops', ['a', 'b']],
    ['make', 'ops', []],
  ])('query %j and tag %j show %j', (query, tag, ids) => {
    expect(filterSnippets(snippets, query, tag).map((s) => s.id)).toEqual(ids);
  });

  it('lists each tag once in collation order', () => {
    expect(snippetTags(snippets)).toEqual(['Disk', 'ops']);
  });
});
