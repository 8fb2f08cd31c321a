// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useHostStore } from '../hosts/host-store';
import { useSnippetStore } from '../snippets/snippet-store';
import { installFakeCore } from '../test-support/fake-core';
import { aHost } from '../test-support/records';
import { renderView } from '../test-support/render';
import type { DeployProfile } from './deploy-commands';
import { DeployProfileEditor } from './DeployProfileEditor';

beforeEach(() => {
  useHostStore.setState({
    hosts: [aHost({ id: 'h1', label: 'web' }), aHost({ id: 'h2', label: 'tiny', tags: ['small-vps'] })],
    groups: [],
    status: 'ready',
    error: null,
  });
  useSnippetStore.setState({ snippets: [], status: 'ready', error: null });
});

function fakeCore() {
  return installFakeCore({
    deploy_recipes_list: () => [],
    deploy_profiles_create: (args) => ({ id: 'p-new', ...(args.input as object) }),
    deploy_profiles_update: (args) => {
      throw { code: 'VALIDATION', message: `Remote path is not absolute: ${(args.input as { remotePath: string }).remotePath}` };
    },
  });
}

describe('DeployProfileEditor', () => {
  it('links a new project on a small server with a local build, from the typed fields', async () => {
    const core = fakeCore();
    core.bridge.dialog.openFolder.mockImplementation(async () => '/home/me/site' as never);
    const saved = vi.fn();
    renderView(<DeployProfileEditor open profile={null} presetHostId="h1" onClose={() => undefined} onSaved={saved} />);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  site ' } });
    await userEvent.selectOptions(screen.getByLabelText('Host'), 'h2');
    expect(screen.getByLabelText('Local build command')).toHaveProperty('value', 'npm run build');
    expect(screen.getByRole('radio', { name: /^Build locally/ })).toHaveProperty('checked', true);
    await userEvent.click(screen.getByRole('button', { name: 'Browse' }));
    await waitFor(() => expect(screen.getByLabelText('Local folder')).toHaveProperty('value', '/home/me/site'));
    fireEvent.change(screen.getByLabelText('Remote folder'), { target: { value: '/srv/site' } });
    fireEvent.change(screen.getByLabelText('Skip these paths (one per line)'), { target: { value: 'dist/\n\n.cache/' } });
    await userEvent.click(screen.getByRole('button', { name: 'Link project' }));
    await waitFor(() => expect(saved).toHaveBeenCalled());
    expect(core.calls('deploy_profiles_create')[0]!.input).toMatchObject({
      name: 'site',
      hostId: 'h2',
      localPath: '/home/me/site',
      remotePath: '/srv/site',
      buildLocal: true,
      buildCommand: 'npm run build',
      excludePatterns: ['dist/', '.cache/'],
      branch: 'main',
    });
  });

  it('says what is missing without sending anything', async () => {
    const core = fakeCore();
    renderView(<DeployProfileEditor open profile={null} presetHostId="h1" onClose={() => undefined} onSaved={() => undefined} />);
    await userEvent.type(screen.getByLabelText('Name'), 'x');
    await userEvent.click(screen.getByRole('button', { name: 'Link project' }));
    expect(await screen.findByText('Name, host, local path, and remote path are required.')).toBeTruthy();
    expect(core.calls('deploy_profiles_create')).toHaveLength(0);
  });

  it('opens a develop-branch profile with its section expanded and keeps the dialog open on the core refusal', async () => {
    fakeCore();
    const existing = { id: 'p1', name: 'api', hostId: 'h1', localPath: '/a', remotePath: 'srv', environment: 'staging', branch: 'develop', syncStrategy: 'git_push', excludePatterns: [] } as unknown as DeployProfile;
    renderView(<DeployProfileEditor open profile={existing} onClose={() => undefined} onSaved={() => undefined} />);
    expect(await screen.findByLabelText('Branch')).toHaveProperty('value', 'develop');
    expect(screen.getByLabelText('Bare repo URL')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    expect(await screen.findByText('Remote path is not absolute: srv')).toBeTruthy();
    expect(screen.getByTestId('deploy-profile-editor')).toBeTruthy();
  });

  it('saves the build and restart commands once as a deploy snippet, without saving the profile', async () => {
    const core = fakeCore();
    core.table.snippets_create = (args) => ({ id: 's1', ...(args.input as object) });
    renderView(<DeployProfileEditor open profile={null} presetHostId="h2" onClose={() => undefined} onSaved={() => undefined} />);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: ' site ' } });
    await userEvent.click(screen.getByRole('button', { name: 'Build, restart, and excludes' }));
    fireEvent.change(screen.getByLabelText('Restart command'), { target: { value: ' sudo systemctl restart site ' } });
    const save = screen.getByRole('button', { name: 'Save snippet' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Snippet name'), { target: { value: 'site commands' } });
    await userEvent.type(screen.getByLabelText('Snippet name'), '{Enter}');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Saved' })).toHaveProperty('disabled', true));
    expect(core.calls('snippets_create')).toEqual([
      {
        input: {
          name: 'site commands',
          command: '# local build\nnpm run build\n# remote restart\nsudo systemctl restart site',
          description: 'Generated from deploy profile "site".',
          tags: ['deploy'],
        },
      },
    ]);
    expect(core.calls('deploy_profiles_create')).toHaveLength(0);
    expect(useSnippetStore.getState().snippets.map((snippet) => snippet.name)).toEqual(['site commands']);
  });

  it('offers no snippet without commands and shows a refused snippet as the error', async () => {
    const core = fakeCore();
    core.table.snippets_create = () => {
      throw { code: 'VALIDATION', message: 'Snippet name is already used.' };
    };
    renderView(<DeployProfileEditor open profile={null} presetHostId="h1" onClose={() => undefined} onSaved={() => undefined} />);
    await userEvent.click(screen.getByRole('button', { name: 'Build, restart, and excludes' }));
    expect(screen.queryByLabelText('Snippet name')).toBeNull();
    fireEvent.change(screen.getByLabelText('Local build command'), { target: { value: 'x'.repeat(10_001) } });
    fireEvent.change(screen.getByLabelText('Snippet name'), { target: { value: 'big' } });
    await userEvent.click(screen.getByRole('button', { name: 'Save snippet' }));
    expect(await screen.findByText('Keep snippet commands under 10,000 characters.')).toBeTruthy();
    expect(core.calls('snippets_create')).toHaveLength(0);
    fireEvent.change(screen.getByLabelText('Local build command'), { target: { value: 'make' } });
    await userEvent.click(screen.getByRole('button', { name: 'Save snippet' }));
    expect(await screen.findByText('Snippet name is already used.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save snippet' })).toHaveProperty('disabled', false);
  });
});
