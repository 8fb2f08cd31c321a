// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { resetAssistantStore } from '../assistant/assistant-store';
import { renderView } from '../test-support/render';
import { aCatalogEntry, aManifest, installToolkitCore } from '../test-support/toolkit-core';
import { ToolkitsSection } from './ToolkitsSection';
import { useToolkitsStore } from './toolkits-store';

const settle = () => act(async () => {});
const button = (name: string, scope: HTMLElement = document.body) => within(scope).getByRole('button', { name });
const isDisabled = (element: HTMLElement) => element.hasAttribute('disabled');

async function openSection() {
  renderView(<ToolkitsSection />);
  fireEvent.click(button('Toolkits'));
  await settle();
}

beforeEach(() => {
  useToolkitsStore.setState({ catalog: [], installs: [], toolkits: [], installingId: null, localBusy: false });
  resetAssistantStore();
});

describe('the toolkits part of the assistant settings', () => {
  it('starts closed and, outside the desktop app, says where toolkits work', () => {
    renderView(<ToolkitsSection />);
    expect(screen.queryByTestId('toolkits-section')).toBeNull();
    fireEvent.click(button('Toolkits'));
    expect(screen.getByTestId('toolkits-section').textContent).toContain('Install bundled packs and load a local toolkit folder in the Korvelt desktop app.');
    expect(screen.queryByTestId('toolkit-marketplace')).toBeNull();
  });

  it('shows a catalog entry and marks it installed once installed, with every install button waiting meanwhile', async () => {
    const core = installToolkitCore(undefined, [aCatalogEntry(), aCatalogEntry({ id: 'systemd', name: 'systemd services', tags: [] })]);
    let finish = () => {};
    const install = core.table.marketplace_install!;
    core.table.marketplace_install = (args) => new Promise((resolve) => (finish = () => resolve(install(args))));
    await openSection();
    const [docker, systemd] = screen.getAllByTestId('catalog-entry') as [HTMLElement, HTMLElement];
    expect(docker.textContent).toContain('Docker basics v1.0.0');
    expect(docker.textContent).toContain('Korvelt Terminal · containers, docker');

    fireEvent.click(button('Install', docker));
    await settle();
    expect(isDisabled(button('Install', docker))).toBe(true);
    expect(isDisabled(button('Install', systemd))).toBe(true);
    await act(async () => finish());
    expect(isDisabled(button('Installed', docker))).toBe(true);
    expect(isDisabled(button('Install', systemd))).toBe(false);
    expect(screen.getByTestId('marketplace-message').textContent).toBe('Installed Docker basics v1.0.0.');
    expect(screen.getByTestId('installed-toolkit').textContent).toContain('2 snippets · 1 prompts · unsigned');
  });

  it('says so when the catalog is empty', async () => {
    installToolkitCore(undefined, []);
    await openSection();
    expect(screen.getByTestId('toolkit-marketplace').textContent).toContain('No catalog entries found.');
  });

  it('previews and loads a folder only with a path, then unloads it', async () => {
    installToolkitCore();
    await openSection();
    expect(isDisabled(button('Preview manifest'))).toBe(true);
    expect(isDisabled(button('Load'))).toBe(true);
    fireEvent.change(screen.getByLabelText('Toolkit directory'), { target: { value: '   ' } });
    expect(isDisabled(button('Load'))).toBe(true);
    fireEvent.change(screen.getByLabelText('Toolkit directory'), { target: { value: '/toolkits/ops-kit' } });

    fireEvent.click(button('Preview manifest'));
    await settle();
    expect(screen.getByTestId('toolkit-preview').textContent).toBe(
      'Ops kit v0.3.0 · Ops teamPermissions: snippets=true prompts=true tools=falseUnsigned toolkit (allowed in OSS builds).',
    );
    fireEvent.click(button('Load'));
    await settle();
    expect(screen.queryByTestId('toolkit-preview')).toBeNull();
    expect(screen.getByTestId('toolkit-message').textContent).toBe('Loaded Ops kit v0.3.0. Snippets use Plan Card rules.');

    fireEvent.click(button('Unload Ops kit'));
    await settle();
    expect(screen.getByTestId('toolkit-message').textContent).toBe('Toolkit unloaded.');
    expect(screen.queryByTestId('installed-toolkit')).toBeNull();
  });

  it('marks a catalog entry installed while the same toolkit loaded from a folder is loaded', async () => {
    installToolkitCore({ '/home/me/docker-basics': aManifest({ id: 'docker-basics', name: 'Docker basics', version: '1.0.0' }) });
    await openSection();
    const docker = screen.getByTestId('catalog-entry');
    expect(isDisabled(button('Install', docker))).toBe(false);
    fireEvent.change(screen.getByLabelText('Toolkit directory'), { target: { value: '/home/me/docker-basics' } });
    fireEvent.click(button('Load'));
    await settle();
    expect(isDisabled(button('Installed', docker))).toBe(true);

    fireEvent.click(button('Unload Docker basics'));
    await settle();
    expect(isDisabled(button('Install', docker))).toBe(false);
  });
});
