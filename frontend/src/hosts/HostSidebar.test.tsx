// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeCore } from '../test-support/fake-core';
import { aGroup, aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { HostSidebar } from './HostSidebar';
import { useHostStore } from './host-store';
import { useViewStateStore } from '../stores/view-state-store';
import { HOST_ROW_HEIGHT, HOST_ROW_WITH_TAGS_HEIGHT } from './HostRow';

beforeEach(() => {
  window.localStorage.clear();
  useHostStore.setState({
    hosts: [aHost({ id: 'h1', label: 'web', sortOrder: 0 }), aHost({ id: 'h2', label: 'db', sortOrder: 1 })],
    groups: [],
    status: 'ready',
    error: null,
  });
});

describe('HostSidebar', () => {
  it('asks before deleting a host from its row menu', async () => {
    const core = installFakeCore({ hosts_delete: () => null });
    renderView(<HostSidebar />);
    await userEvent.click(screen.getByRole('button', { name: 'More actions for web' }));
    await userEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Delete' }));
    expect(screen.getByText('Delete web?')).toBeTruthy();
    expect(core.calls('hosts_delete')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'Delete host' }));
    await waitFor(() => expect(core.calls('hosts_delete')).toEqual([{ id: 'h1' }]));
    expect(useHostStore.getState().hosts.map((host) => host.id)).toEqual(['h2']);
  });

  it('keeps the filter in local storage and shows the match count', async () => {
    installFakeCore({});
    renderView(<HostSidebar />);
    await userEvent.type(screen.getByLabelText('Search hosts'), 'db');
    expect(screen.getByTestId('host-match-count').textContent).toBe('1 match · Manual');
    expect(JSON.parse(window.localStorage.getItem('korvelt.hostOrg.v1') ?? '{}')).toEqual({
      query: 'db',
      groupId: null,
      tag: null,
      sortMode: 'manual',
    });
    await userEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.getAllByTestId('host-row')).toHaveLength(2);
  });

  it('sends the whole new order when a row is dropped on another', async () => {
    const core = installFakeCore({ hosts_reorder: () => null });
    renderView(<HostSidebar />);
    const [web, db] = screen.getAllByTestId('host-row');
    fireEvent.dragStart(web!, { dataTransfer: { setData: () => undefined, effectAllowed: '' } });
    fireEvent.drop(db!, { dataTransfer: {} });
    await waitFor(() => expect(core.calls('hosts_reorder')).toEqual([{ orderedIds: ['h2', 'h1'] }]));
  });
});

// Ten thousand hosts: every fourth in "prod", a tenth tagged, the rest ungrouped.
function manyHosts(count: number) {
  return Array.from({ length: count }, (_, i) =>
    aHost({ id: `h${i}`, label: `server-${i}`, sortOrder: i, groupId: i % 4 === 0 ? 'prod' : null, tags: i % 10 === 0 ? ['db'] : [] }),
  );
}

const drawnLabels = () => screen.queryAllByTestId('host-row').map((row) => within(row).getAllByText(/^server-/)[0]!.textContent);

function scrollListTo(top: number) {
  const list = screen.getByTestId('host-lines');
  act(() => {
    list.scrollTop = top;
    fireEvent.scroll(list);
  });
}

describe('HostSidebar with many hosts', () => {
  beforeEach(() => {
    useHostStore.setState({ hosts: manyHosts(10_000), groups: [aGroup({ id: 'prod', name: 'prod', sortOrder: 0 })], status: 'ready', error: null });
    installFakeCore({});
  });

  it('draws only the rows in view, with the sections and their counts', () => {
    renderView(<HostSidebar />);
    const drawn = drawnLabels();
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(40);
    expect(drawn[0]).toBe('server-1');
    const headings = screen.getAllByRole('heading', { level: 3 });
    expect(headings[0]!.textContent).toBe('Ungrouped7500');
  });

  it('draws the rows where the list is scrolled to, the prod section after the ungrouped hosts', () => {
    renderView(<HostSidebar />);
    const list = screen.getByTestId('host-lines');
    const total = parseFloat((list.firstElementChild as HTMLElement).style.height);
    // 7500 ungrouped hosts (750 tagged), 2500 in prod (250 tagged), two headings.
    expect(total).toBe(6750 * HOST_ROW_HEIGHT + 750 * HOST_ROW_WITH_TAGS_HEIGHT + 2250 * HOST_ROW_HEIGHT + 250 * HOST_ROW_WITH_TAGS_HEIGHT + 24 + 32);
    scrollListTo(total - 200);
    expect(drawnLabels()).toContain('server-9996');
    expect(screen.getByText('prod')).toBeTruthy();
    scrollListTo(0);
    expect(drawnLabels()).toContain('server-1');
    expect(drawnLabels()).not.toContain('server-9996');
  });

  it('finds a host far down the list by search and marks the selected one', async () => {
    useViewStateStore.getState().setActiveHost('h9999');
    renderView(<HostSidebar />);
    await userEvent.type(screen.getByLabelText('Search hosts'), 'server-9999');
    expect(screen.getByTestId('host-match-count').textContent).toBe('1 match · Manual');
    expect(drawnLabels()).toEqual(['server-9999']);
    const row = screen.getByTestId('host-row');
    expect(within(row).getAllByRole('button')[0]!.getAttribute('aria-current')).toBe('true');
    useViewStateStore.getState().setActiveHost(null);
  });

  it('opens the menu of a row far down the list from the keyboard', async () => {
    renderView(<HostSidebar />);
    scrollListTo(5000 * HOST_ROW_HEIGHT);
    const row = screen.getAllByTestId('host-row')[3]!;
    const label = within(row).getAllByText(/^server-/)[0]!.textContent;
    expect(Number(label?.slice('server-'.length))).toBeGreaterThan(4000);
    const more = within(row).getByRole('button', { name: `More actions for ${label}` });
    more.focus();
    await userEvent.keyboard('{Enter}');
    expect(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Connect' })).toBeTruthy();
  });
});
