import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetAllPasswords, rememberPassword } from '../connection/password-memory';
import { useHostStore } from '../hosts/host-store';
import type { FileEndpoint, FileListing } from '../lib/file-commands';
import { coreError, installFakeCore } from '../test-support/fake-core';
import { aHost } from '../test-support/records';
import { useFileBrowserStore } from './file-browser-store';

const TAB = 'tab-1';
const listing = (path: string, names: string[] = ['a.txt']): FileListing => ({
  path,
  truncated: false,
  entries: names.map((name) => ({ name, path: `${path}/${name}`, kind: 'file', size: 10 })),
});
const store = () => useFileBrowserStore.getState();
const pane = (side: 'left' | 'right') => store().browsers[TAB]![side];
const flush = () => vi.waitFor(() => expect(pane('left').busy || pane('right').busy).toBe(false));

beforeEach(() => {
  useFileBrowserStore.setState({ browsers: {} });
  useHostStore.setState({ hosts: [aHost({ id: 'h1' }), aHost({ id: 'pw', authMethod: 'password', keyId: null })] });
  forgetAllPasswords();
});

afterEach(() => {
  store().drop(TAB);
  vi.unstubAllGlobals();
});

describe('listing a pane', () => {
  it('takes the folder the core reports without listing it again', async () => {
    const core = installFakeCore({ files_list: ({ endpoint }) => listing((endpoint as FileEndpoint).protocol === 'local' ? '/home/me' : '/') });
    store().open(TAB, 'h1');
    await flush();
    expect(pane('left')).toMatchObject({ path: '/home/me', pathDraft: '/home/me' });
    expect(core.calls('files_list')).toHaveLength(2);
  });

  it('shows only the answer to the latest listing when an older one answers last', async () => {
    const answers: Array<(value: FileListing) => void> = [];
    installFakeCore({ files_list: () => new Promise<FileListing>((resolve) => answers.push(resolve)) });
    store().open(TAB, null);
    store().goTo(TAB, 'left', '/new');
    // left first, right, then the left's second listing.
    answers[2]!(listing('/new', ['new.txt']));
    answers[0]!(listing('/old', ['old.txt']));
    answers[1]!(listing('/r'));
    await flush();
    expect(pane('left').entries.map((entry) => entry.name)).toEqual(['new.txt']);
    expect(pane('left').path).toBe('/new');
  });

  it('lists a password host with the password typed in the connect prompt, without asking again', async () => {
    rememberPassword('pw', 'from-prompt');
    const core = installFakeCore({ files_list: () => listing('/') });
    store().open(TAB, 'pw');
    await flush();
    expect(pane('right').error).toBeNull();
    expect(core.calls('files_list').map((args) => (args.endpoint as FileEndpoint).password)).toContain('from-prompt');
  });

  it('lists the server of a tab opened before the saved servers arrive once they do', async () => {
    useHostStore.setState({ hosts: [] });
    const core = installFakeCore({ files_list: () => listing('/') });
    store().open(TAB, 'h1');
    await flush();
    expect(pane('right').error).toBe('Choose a saved server.');
    useHostStore.setState({ hosts: [aHost({ id: 'h1' })] });
    await vi.waitFor(() => expect(pane('right').entries).toHaveLength(1));
    expect(pane('right').error).toBeNull();
    expect(core.calls('files_list').filter((args) => (args.endpoint as FileEndpoint).protocol === 'sftp')).toHaveLength(1);
  });

  it('keeps a failure in its own pane', async () => {
    installFakeCore({
      files_list: ({ endpoint }) => {
        if ((endpoint as FileEndpoint).protocol === 'sftp') throw coreError('HOST_KEY', 'The server key is not trusted.');
        return listing('/home/me');
      },
    });
    store().open(TAB, 'h1');
    await flush();
    expect(pane('right')).toMatchObject({ entries: [], error: 'The server key is not trusted.' });
    expect(pane('left')).toMatchObject({ error: null, entries: [expect.objectContaining({ name: 'a.txt' })] });
  });
});

describe('copying', () => {
  it('asks for a check when the checked items are no longer in the listing', async () => {
    const core = installFakeCore({
      files_list: ({ endpoint }) => {
        if ((endpoint as FileEndpoint).path === '/gone') throw coreError('NOT_FOUND', 'That folder does not exist.');
        return listing('/srv');
      },
    });
    store().open(TAB, null);
    await flush();
    store().toggle(TAB, 'left', '/srv/a.txt');
    store().goTo(TAB, 'left', '/gone');
    await flush();
    await store().copy(TAB, 'left');
    expect(store().browsers[TAB]!.copyError).toBe('Check the files or folders you want to copy.');
    expect(core.calls('files_transfer')).toEqual([]);
  });

  it('copies the checked items into the folder open on the other side and lists both again', async () => {
    const core = installFakeCore({
      files_list: ({ endpoint }) => listing((endpoint as FileEndpoint).protocol === 'local' ? '/srv' : '/'),
      files_transfer: () => ({ files: 1, directories: 0, skipped: 0 }),
    });
    store().open(TAB, 'h1');
    await flush();
    store().toggle(TAB, 'left', '/srv/a.txt');
    await store().copy(TAB, 'left');
    expect(core.calls('files_transfer')[0]).toEqual({
      request: {
        source: { protocol: 'local', path: '/srv' },
        items: [{ path: '/srv/a.txt', name: 'a.txt', kind: 'file' }],
        destination: { protocol: 'sftp', path: '/', hostId: 'h1', password: null },
      },
    });
    expect(store().browsers[TAB]!.copyMessage).toBe('Copied 1 file.');
    await flush();
    expect(core.calls('files_list')).toHaveLength(4);
  });
});

describe('FTP', () => {
  it('lists nothing until Connect, and editing the login disconnects', async () => {
    const core = installFakeCore({ files_list: () => listing('/pub') });
    store().open(TAB, null);
    await flush();
    store().choose(TAB, 'right', { protocol: 'ftp' });
    store().setFtpField(TAB, 'right', 'address', 'ftp.test');
    store().setFtpField(TAB, 'right', 'username', 'anna');
    await flush();
    expect(core.calls('files_list')).toHaveLength(2);
    store().connectFtp(TAB, 'right');
    await flush();
    expect(pane('right').entries).toHaveLength(1);
    store().setFtpField(TAB, 'right', 'port', '2121');
    await flush();
    expect(pane('right')).toMatchObject({ connected: false, entries: [] });
  });
});
