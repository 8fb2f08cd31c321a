// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeCore } from '../test-support/fake-core';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import { HostSidebar } from './HostSidebar';
import { useHostStore } from './host-store';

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
