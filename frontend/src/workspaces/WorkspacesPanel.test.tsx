// @vitest-environment jsdom
import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetSessionStore, useSessionStore } from '../sessions/session-store';
import { newPane, newTab } from '../sessions/tab-model';
import { installFakeCore } from '../test-support/fake-core';
import { renderView } from '../test-support/render';
import { WorkspacesPanel } from './WorkspacesPanel';
import { useWorkspaceStore } from './workspace-store';

const saved = {
  id: 'w1',
  name: 'Prod',
  description: 'night shift',
  createdAt: 1,
  updatedAt: 1,
  snapshot: { version: 1, tabs: [], aiPanelOpen: false, aiConversationIds: [], pinnedSnippetIds: [], memoryEntryIds: [], mcpEnabledServerIds: [], monitoringWidgets: [], deployProfileIds: [] },
};

beforeEach(() => {
  resetSessionStore();
  useWorkspaceStore.setState({ workspaces: [], selectedId: null, name: '', description: '', busy: false, message: null });
});

describe('WorkspacesPanel', () => {
  it('fills the editor from a chosen workspace and asks before replacing open tabs', async () => {
    const core = installFakeCore({ workspaces_list: () => [saved] });
    useSessionStore.setState({ tabs: [newTab('local', 'Local', newPane('local', { sessionId: 'l1', status: 'connected' }))] });
    renderView(<WorkspacesPanel />);

    expect((screen.getByRole('button', { name: 'Save current' }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(await screen.findByRole('button', { name: /Prod/ }));
    expect((screen.getByLabelText('Description') as HTMLInputElement).value).toBe('night shift');
    expect(screen.getByRole('button', { name: 'Update snapshot' })).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Load' }));
    expect(await screen.findByText('Replace open tabs?')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByText('Replace open tabs?')).toBeNull());
    expect(useSessionStore.getState().tabs).toHaveLength(1);
    expect(core.calls('sessions_list')).toHaveLength(0);
  });
});
