import { describe, expect, it } from 'vitest';
import { aHost } from '../test-support/records';
import {
  allChecked,
  breadcrumbs,
  checkedItems,
  chooseEndpoint,
  copiedMessage,
  deleteQuestion,
  endpointOf,
  ftpPortProblem,
  listingBlocker,
  localPane,
  parentPath,
  sizeText,
  type FilePaneState,
} from './file-pane';

const pane = (fields: Partial<FilePaneState> = {}): FilePaneState => ({ ...localPane(), ...fields });
const entry = (name: string, kind = 'file') => ({ name, path: `/srv/${name}`, kind, size: 1 });

describe('going up one folder', () => {
  it.each([
    ['a folder with a trailing slash', '/var/log/', '/var'],
    ['a folder just below the root', '/var', '/'],
    ['the home shorthand', '~', '/'],
    ['the root', '/', '/'],
    ['a folder inside the home shorthand', '~/projects', '~'],
    ['a relative name', 'logs', '/'],
    ['blanks around the path', '  /srv/www  ', '/srv'],
  ])('from %s', (_case, path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });
});

describe('breadcrumbs', () => {
  it.each([
    ['the root', '/', ['/']],
    ['a nested folder, each crumb leading to its own folder', '/srv/www/html', ['/', '/srv', '/srv/www', '/srv/www/html']],
    ['doubled slashes, which make no empty crumb', '/srv//www/', ['/', '/srv', '/srv/www']],
  ])('of %s', (_case, path, paths) => {
    expect(breadcrumbs(path).map((crumb) => crumb.path)).toEqual(paths);
  });
});

describe('sizes', () => {
  it.each([
    ['no size', 'file', null, ''],
    ['a link', 'symlink', 10, 'link'],
    ['under a kilobyte', 'file', 1023, '1023 B'],
    ['5,000 bytes', 'file', 5000, '4.9 KB'],
    ['10,240 bytes', 'file', 10_240, '10 KB'],
    ['1,048,576 bytes', 'file', 1_048_576, '1.0 MB'],
    ['three gigabytes', 'file', 3 * 1024 ** 3, '3.0 GB'],
  ])('of %s', (_case, kind, size, text) => {
    expect(sizeText({ kind, size })).toBe(text);
  });
});

describe('the FTP port field', () => {
  // A field that names no port keeps its text, says why under it and lists nothing.
  it.each([
    ['a port', ' 2121 ', 2121, null],
    ['letters', 'abc', null, 'Port must be a number.'],
    ['an empty field', '', null, 'Port must be a number.'],
    ['zero', '0', null, 'Port must be at least 1.'],
    ['a hexadecimal number', '0x50', null, 'Port must be a number.'],
    ['a fraction', '2121.7', null, 'Port must be a whole number.'],
    ['a port out of range', '70000', null, 'Port must be at most 65535.'],
  ])('holding %s', (_case, text, sent, problem) => {
    const state = pane({ protocol: 'ftp', connected: true, address: 'ftp.test', username: 'anna', port: text });
    expect(ftpPortProblem(state)).toBe(problem);
    expect(listingBlocker(state, [])).toEqual(problem === null ? null : { message: null });
    if (sent !== null) expect(endpointOf(state)).toMatchObject({ port: sent });
  });
});

describe('endpoints sent to the core', () => {
  it.each([
    ['this computer keeps the empty default path', pane({ path: '' }), undefined, { protocol: 'local', path: '' }],
    ['SFTP with a typed password sends it trimmed', pane({ protocol: 'sftp', hostId: 'h1', path: '/srv', password: ' pw ' }), 'old', { protocol: 'sftp', path: '/srv', hostId: 'h1', password: 'pw' }],
    ['SFTP without a typed password sends the remembered one', pane({ protocol: 'sftp', hostId: 'h1', path: '', password: '  ' }), 'remembered', { protocol: 'sftp', path: '/', hostId: 'h1', password: 'remembered' }],
    ['SFTP with neither sends null', pane({ protocol: 'sftp', hostId: 'h1', path: '/' }), undefined, { protocol: 'sftp', path: '/', hostId: 'h1', password: null }],
    [
      'FTP trims the login but sends the password as typed',
      pane({ protocol: 'ftp', path: '/pub', address: ' ftp.test ', port: ' 2121 ', username: ' anna ', ftpPassword: ' secret ' }),
      undefined,
      { protocol: 'ftp', path: '/pub', address: 'ftp.test', port: 2121, username: 'anna', password: ' secret ' },
    ],
  ])('%s', (_case, state, remembered, endpoint) => {
    expect(endpointOf(state, remembered)).toEqual(endpoint);
  });
});

describe('what keeps a pane from being listed', () => {
  const passwordHost = aHost({ id: 'h1', authMethod: 'password', keyId: null });
  it.each([
    ['this computer lists at once', pane(), [], undefined, null],
    ['FTP before Connect shows nothing and says nothing', pane({ protocol: 'ftp', connected: false }), [], undefined, { message: null }],
    ['a server that is no longer saved', pane({ protocol: 'sftp', hostId: 'gone' }), [passwordHost], undefined, { message: 'Choose a saved server.' }],
    ['a password host without any password', pane({ protocol: 'sftp', hostId: 'h1' }), [passwordHost], undefined, { message: 'Enter the SSH password, then refresh.' }],
    ['a password host whose password was typed in the connect prompt', pane({ protocol: 'sftp', hostId: 'h1' }), [passwordHost], 'typed before', null],
    ['a key host', pane({ protocol: 'sftp', hostId: 'h1' }), [aHost({ id: 'h1' })], undefined, null],
  ])('%s', (_case, state, hosts, remembered, blocker) => {
    expect(listingBlocker(state, hosts, remembered)).toEqual(blocker);
  });
});

describe('choosing an endpoint', () => {
  const listed = pane({ entries: [entry('a')], selected: ['/srv/a'], error: 'old', address: 'ftp.test', path: '/srv' });

  it.each([
    ['this computer goes to the default folder', { protocol: 'local' as const }, { protocol: 'local', path: '', hostId: null }],
    ['FTP starts at the root, not connected, keeping the login fields', { protocol: 'ftp' as const }, { protocol: 'ftp', path: '/', connected: false, address: 'ftp.test' }],
    ['a saved server starts at the root with the remembered password', { protocol: 'sftp' as const, hostId: 'h2' }, { protocol: 'sftp', path: '/', hostId: 'h2', password: 'pw' }],
  ])('%s', (_case, choice, expected) => {
    const chosen = chooseEndpoint(listed, choice, 'pw');
    expect(chosen).toMatchObject({ ...expected, entries: [], selected: [], error: null });
  });
});

describe('checked items', () => {
  it('sends only the checked entries that are still listed', () => {
    const state = { entries: [entry('a'), entry('b', 'directory')], selected: ['/srv/b', '/elsewhere/c'] };
    expect(checkedItems(state)).toEqual([{ path: '/srv/b', name: 'b', kind: 'directory' }]);
    expect(allChecked(state)).toBe(false);
  });

  it('counts a listing as all checked only when it has entries', () => {
    expect(allChecked({ entries: [], selected: [] })).toBe(false);
    expect(allChecked({ entries: [entry('a')], selected: ['/srv/a'] })).toBe(true);
  });
});

describe('the copy message', () => {
  it.each([
    ['files only', { files: 3, directories: 0 }, 'Copied 3 files.'],
    ['files and folders', { files: 12, directories: 2 }, 'Copied 12 files and 2 folders.'],
    ['one file and one folder', { files: 1, directories: 1 }, 'Copied 1 file and 1 folder.'],
    ['a folder of nothing', { files: 0, directories: 1 }, 'Copied 0 files and 1 folder.'],
    ['names the core could not copy', { files: 6, directories: 0, message: 'Skipped because their names cannot be copied: a\\xff.' },
      'Copied 6 files. Skipped because their names cannot be copied: a\\xff.'],
    ['no names skipped', { files: 2, directories: 0, message: null }, 'Copied 2 files.'],
  ])('for %s', (_case, summary, message) => {
    expect(copiedMessage(summary)).toBe(message);
  });
});

describe('the delete question', () => {
  it.each([
    [1, 'Delete 1 item?'],
    [3, 'Delete 3 items?'],
  ])('for %i checked', (count, question) => {
    expect(deleteQuestion(count)).toBe(question);
  });
});
