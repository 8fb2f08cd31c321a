import { describe, expect, it } from 'vitest';
import type { SessionInfo } from '../lib/records';
import { newPane, newTab, type Tab } from '../sessions/tab-model';
import {
  NO_SESSION_REFUSAL,
  NOT_CONNECTED_REFUSAL,
  VIEW_TAB_NOT_CONNECTED_REFUSAL,
  VIEW_TAB_REFUSAL,
  writeTarget,
  type TargetInputs,
} from './write-target';

const sshTab = (sessionId: string | null, status: string, title = 'web') =>
  newTab('ssh', title, newPane('ssh', { sessionId, hostId: 'h1', hostLabel: title, status }), { id: `tab-${title}` });
const localTab = (sessionId: string, status = 'connected') =>
  newTab('local', 'Local', newPane('local', { sessionId, hostLabel: 'Local', status }), { id: 'tab-local' });
const viewTab = (kind: 'sftp' | 'forwards' | 'deploy') =>
  newTab(kind, kind === 'deploy' ? 'Deploy' : 'web (SFTP)', newPane(kind, { hostId: 'h1', status: 'connected' }), { id: `tab-${kind}` });
const info = (id: string, status: string): SessionInfo => ({ id, hostId: 'h1', hostLabel: 'web', status });

function inputs(tabs: Tab[], activeTabId: string | null, activeSessionId: string | null, sessions: SessionInfo[] = []): TargetInputs {
  return { tabs, activeTabId, activeSessionId, sessions: Object.fromEntries(sessions.map((s) => [s.id, s])), activeHostLabel: 'web host' };
}

describe('write target', () => {
  const ssh = sshTab('s1', 'connected');
  const sshDown = sshTab('s2', 'disconnected', 'db');
  const local = localTab('l1');
  const files = viewTab('sftp');
  const deploy = viewTab('deploy');
  it.each<[string, TargetInputs, unknown]>([
    ['no tab', inputs([], null, null), { ok: false, refusal: NO_SESSION_REFUSAL }],
    ['file tab without a session', inputs([files], files.id, null), { ok: false, refusal: VIEW_TAB_REFUSAL }],
    ['file tab with a dropped session', inputs([sshDown, files], files.id, 's2'), { ok: false, refusal: VIEW_TAB_NOT_CONNECTED_REFUSAL }],
    ['file tab with a live session', inputs([ssh, files], files.id, 's1', [info('s1', 'connected')]), { ok: true, sessionId: 's1', kind: 'ssh', label: 'web host' }],
    ['ssh tab without an active session', inputs([ssh], ssh.id, null), { ok: false, refusal: NO_SESSION_REFUSAL }],
    ['ssh tab whose session dropped', inputs([sshDown], sshDown.id, 's2', [info('s2', 'disconnected')]), { ok: false, refusal: NOT_CONNECTED_REFUSAL }],
    ['the record status wins over the pane', inputs([ssh], ssh.id, 's1', [info('s1', 'reconnecting')]), { ok: false, refusal: NOT_CONNECTED_REFUSAL }],
    ['ssh tab with a live session', inputs([ssh], ssh.id, 's1', [info('s1', 'connected')]), { ok: true, sessionId: 's1', kind: 'ssh', label: 'web' }],
    ['local tab', inputs([local], local.id, 'l1'), { ok: true, sessionId: 'l1', kind: 'local', label: 'Local' }],
    ['deploy tab keeps the SSH session and its kind', inputs([ssh, deploy], deploy.id, 's1', [info('s1', 'connected')]), { ok: true, sessionId: 's1', kind: 'ssh', label: 'Deploy' }],
    ['deploy tab over a local shell', inputs([local, deploy], deploy.id, 'l1'), { ok: true, sessionId: 'l1', kind: 'local', label: 'Deploy' }],
  ])('%s', (_why, given, expected) => {
    expect(writeTarget(given)).toEqual(expected);
  });

  it('writes a local shell opened in an SSH tab as a local session', () => {
    const tab = newTab('ssh', 'web', newPane('local', { sessionId: 'l9', hostLabel: 'Local', status: 'connected' }), { id: 't' });
    expect(writeTarget(inputs([tab], 't', 'l9'))).toMatchObject({ ok: true, kind: 'local' });
  });
});
