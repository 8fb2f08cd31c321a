// @vitest-environment jsdom
import { screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useHostStore } from '../hosts/host-store';
import { leaf } from '../sessions/pane-tree';
import { PaneLayout } from '../sessions/PaneLayout';
import { resetSessionStore } from '../sessions/session-store';
import { newPane, newTab, withMirror, type Pane } from '../sessions/tab-model';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { useDialogStore } from '../frame/dialog-store';
import { WelcomeDialog } from '../frame/WelcomeDialog';
import { HostRow } from '../hosts/HostRow';
import { countText } from '../lib/count-text';
import { NO_CLOUD_TEXT, StatusBar } from './StatusBar';
import { WelcomeScreen } from './WelcomeScreen';

beforeEach(() => {
  resetSessionStore();
  useHostStore.setState({ hosts: [], groups: [], status: 'ready', error: null });
});

describe('the welcome screen', () => {
  it.each([
    ['no host yet', 0, 'Add your first host', 'or add your first connection to get started.'],
    ['a saved host', 1, 'Add host', 'or add another connection.'],
  ])('with %s names its button for it', (_case, hosts, button, ending) => {
    useHostStore.setState({ hosts: hosts ? [aHost({ id: 'h1' })] : [] });
    renderView(<WelcomeScreen onOpenLocalTerminal={() => undefined} localBusy={false} />);
    expect(screen.getByRole('button', { name: button })).toBeTruthy();
    expect(screen.getByText(new RegExp(ending.replace(/\./g, '\\.'))).textContent).toContain(ending);
    if (hosts) expect(screen.queryByText('Add your first host')).toBeNull();
  });
});

describe('the badge of a pane', () => {
  // An SSH tab split in two, the new pane still empty; the first pane holds these.
  function splitTab(first: Partial<Pane>, kind: 'ssh' | 'local' = 'ssh') {
    const tab = newTab(kind, 'web', newPane(kind, first, 'p1'), { id: 't1' });
    const layout = { type: 'split' as const, id: 'sp', direction: 'horizontal' as const, ratio: 0.5, first: leaf('p1'), second: leaf('p2') };
    return withMirror({ ...tab, layout, panes: { ...tab.panes, p2: newPane(kind, {}, 'p2') }, focusedPaneId: 'p2' });
  }
  const badges = () => screen.queryAllByTestId('pane-badge').map((badge) => badge.textContent);

  it.each([
    ['an SSH pane left by its session keeps its host, and the empty one has no badge', splitTab({ hostId: 'h1', hostLabel: 'web', status: 'disconnected' }), ['SSH']],
    ['two empty SSH panes show no badge', splitTab({}), []],
    ['local panes say so, empty or not', splitTab({}, 'local'), ['LOCAL', 'LOCAL']],
  ])('%s', (_case, tab, shown) => {
    renderView(<PaneLayout tab={tab} theme="dark" visible />);
    expect(badges()).toEqual(shown);
  });
});

describe('counts', () => {
  it.each([
    [0, 'model', '0 models'],
    [1, 'model', '1 model'],
    [2, 'tool', '2 tools'],
    [10000, 'host', '10000 hosts'],
  ])('%s %s reads %s', (count, noun, text) => expect(countText(count, noun)).toBe(text));
});

describe('small texts of the frame', () => {
  it('says what the grey mark of the status bar is about, never "Offline" beside live sessions', () => {
    renderView(<StatusBar />);
    expect(screen.getByTestId('cloud-state').textContent).toBe(NO_CLOUD_TEXT);
    expect(screen.queryByText(/Offline/)).toBeNull();
  });

  it.each([
    ['no host yet', 0, 'Add your first host'],
    ['hosts saved already', 3, 'Add host'],
  ])('the welcome dialog with %s offers %s', async (_case, count, button) => {
    useHostStore.setState({ hosts: Array.from({ length: count }, (_, i) => aHost({ id: `h${i}` })) });
    useDialogStore.setState({ welcome: true });
    renderView(<WelcomeDialog />);
    expect(await screen.findByRole('button', { name: button })).toBeTruthy();
    if (count) expect(screen.queryByText('Add your first host')).toBeNull();
  });

  it('marks the selected host with a tick, not a dot that reads as online', () => {
    const noop = () => undefined;
    renderView(
      <HostRow host={aHost({ id: 'h1' })} active draggable={false} dragging={false} onConnect={noop} onEdit={noop} onDuplicate={async () => undefined} onDelete={noop} onDragStart={noop} onDragEnd={noop} onDrop={noop} />,
    );
    const mark = screen.getByRole('img', { name: 'Selected' });
    expect(mark.querySelector('svg')).toBeTruthy();
    expect(mark.className).not.toContain('rounded-full');
  });
});
