import { describe, expect, it } from 'vitest';
import { leaf } from './pane-tree';
import { tabActions, type TabActionSituation } from './tab-actions';
import { newPane, newTab, type Tab } from './tab-model';

const sshTab = newTab('ssh', 'web', newPane('ssh', { sessionId: 's1', hostId: 'h1', status: 'connected' }, 'p1'), { id: 't1' });
const localTab = newTab('local', 'Local', newPane('local', { sessionId: 'l1', status: 'connected' }, 'p1'), { id: 't2' });
const fourPanes: Tab = {
  ...sshTab,
  layout: {
    type: 'split',
    id: 'a',
    direction: 'horizontal',
    ratio: 0.5,
    first: { type: 'split', id: 'b', direction: 'vertical', ratio: 0.5, first: leaf('p1'), second: leaf('p2') },
    second: { type: 'split', id: 'c', direction: 'vertical', ratio: 0.5, first: leaf('p3'), second: leaf('p4') },
  },
};
const filesTab = newTab('sftp', 'web (SFTP)', newPane('sftp', { hostId: 'h1', status: 'connected' }, 'p1'), { id: 't3' });

const situation = (fields: Partial<TabActionSituation>): TabActionSituation => ({ tab: sshTab, sessionId: 's1', status: 'connected', hostKnown: true, connectBusy: false, ...fields });
const shown = (fields: Partial<TabActionSituation>) => tabActions(situation(fields)).map((action) => (action.enabled ? action.id : `(${action.id})`));

describe('the actions of the active tab', () => {
  it.each([
    ['a connected SSH tab', {}, ['split-vertical', 'split-horizontal', 'close-pane', 'deploy', 'files', 'forwards', 'disconnect']],
    ['a tab of four panes splits no more', { tab: fourPanes }, ['(split-vertical)', '(split-horizontal)', 'close-pane', 'deploy', 'files', 'forwards', 'disconnect']],
    ['a connected local tab has no host views', { tab: localTab, sessionId: 'l1' }, ['split-vertical', 'split-horizontal', 'close-pane', 'disconnect']],
    ['an SSH tab on its way', { status: 'authenticating' }, ['split-vertical', 'split-horizontal', 'close-pane', '(connecting)']],
    ['an ended SSH tab of a saved host', { status: 'disconnected', sessionId: null }, ['split-vertical', 'split-horizontal', 'close-pane', 'connect']],
    ['an SSH tab while a connect is busy', { status: 'failed', connectBusy: true }, ['split-vertical', 'split-horizontal', 'close-pane', '(connect)']],
    ['an SSH tab that reconnects', { status: 'reconnecting' }, ['split-vertical', 'split-horizontal', 'close-pane', '(connect)']],
    ['an ended SSH tab of a host no longer saved', { status: 'disconnected', hostKnown: false }, ['split-vertical', 'split-horizontal', 'close-pane']],
    ['a file tab has none', { tab: filesTab }, []],
  ])('%s', (_case, fields, ids) => {
    expect(shown(fields)).toEqual(ids);
  });
});
