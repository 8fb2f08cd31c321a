import { beforeEach, describe, expect, it } from 'vitest';
import { resetAssistantStore } from '../assistant/assistant-store';
import { useSnippetStore } from '../snippets/snippet-store';
import { coreError } from '../test-support/fake-core';
import { aCatalogEntry, aManifest, installToolkitCore } from '../test-support/toolkit-core';
import { useToolkitsStore } from './toolkits-store';

const store = () => useToolkitsStore.getState();
const snippetNames = () => useSnippetStore.getState().snippets.map((snippet) => snippet.name);

beforeEach(() => {
  useToolkitsStore.setState({ catalog: [], installs: [], toolkits: [], installingId: null, localBusy: false });
  useSnippetStore.setState({ snippets: [], status: 'idle', error: null });
  resetAssistantStore();
});

describe('opening the panels', () => {
  it('reads catalog, installs and installed toolkits, and forgets an earlier message and preview', async () => {
    const core = installToolkitCore();
    useToolkitsStore.setState({ marketplaceMessage: 'Installed X v1.', localMessage: 'Toolkit unloaded.', preview: aManifest() });
    await store().open();
    expect(store()).toMatchObject({ catalog: [aCatalogEntry()], installs: [], catalogLoaded: true, marketplaceMessage: null, localMessage: null, preview: null });
    expect(core.calls('toolkits_list')).toHaveLength(1);
  });

  it.each([
    ['the catalog', 'marketplace_catalog_list'],
    ['the installs', 'marketplace_installs_list'],
  ])('shows the catalog as unreadable when %s cannot be read', async (_why, command) => {
    const core = installToolkitCore();
    core.table[command] = () => {
      throw { code: 'UNKNOWN' };
    };
    await store().open();
    expect(store()).toMatchObject({ catalog: [], catalogLoaded: false, marketplaceMessage: 'Could not load marketplace catalog.' });
  });

  it('passes the core on the missing catalog file, and a list failure to the local panel', async () => {
    const core = installToolkitCore();
    core.table.marketplace_catalog_list = () => {
      throw coreError('SETUP', 'Bundled marketplace catalog.json is missing from the install.');
    };
    core.table.toolkits_list = () => {
      throw { code: 'DATABASE' };
    };
    await store().open();
    expect(store().marketplaceMessage).toBe('Bundled marketplace catalog.json is missing from the install.');
    expect(store().localMessage).toBe('Could not list toolkits.');
  });
});

describe('installing from the marketplace', () => {
  it('installs the entry, then reloads snippets and every list', async () => {
    const core = installToolkitCore();
    await store().open();
    await store().install(aCatalogEntry());
    expect(core.calls('marketplace_install')).toEqual([{ catalogId: 'docker-basics' }]);
    expect(store()).toMatchObject({ marketplaceMessage: 'Installed Docker basics v1.0.0.', installingId: null });
    expect(store().installs.map((install) => install.catalogId)).toEqual(['docker-basics']);
    expect(store().toolkits.map((toolkit) => toolkit.name)).toEqual(['Docker basics']);
    expect(snippetNames()).toEqual(['Docker basics one', 'Docker basics two']);
    expect(core.calls('toolkit_prompts_list')).toHaveLength(1);
  });

  it('runs one install at a time', async () => {
    const core = installToolkitCore(undefined, [aCatalogEntry(), aCatalogEntry({ id: 'systemd', name: 'systemd services' })]);
    let finish = () => {};
    const install = core.table.marketplace_install!;
    core.table.marketplace_install = (args) => new Promise((resolve) => (finish = () => resolve(install(args))));
    const first = store().install(aCatalogEntry());
    expect(store().installingId).toBe('docker-basics');
    await store().install(aCatalogEntry({ id: 'systemd' }));
    finish();
    await first;
    expect(core.calls('marketplace_install')).toEqual([{ catalogId: 'docker-basics' }]);
  });

  it.each([
    ['with the core reason', coreError('VALIDATION', 'This toolkit is already installed. Unload it first to reload.'), 'This toolkit is already installed. Unload it first to reload.'],
    ['without one', { code: 'UNKNOWN' }, 'Could not install toolkit.'],
  ])('reports a refused install %s and frees the buttons', async (_why, rejection, message) => {
    const core = installToolkitCore();
    core.table.marketplace_install = () => {
      throw rejection;
    };
    await store().install(aCatalogEntry());
    expect(store()).toMatchObject({ marketplaceMessage: message, installingId: null });
    expect(core.calls('snippets_list')).toEqual([]);
  });
});

describe('a local toolkit folder', () => {
  it('previews the manifest of the trimmed path without installing it', async () => {
    const core = installToolkitCore();
    await store().previewManifest('  /toolkits/ops-kit \n');
    expect(core.calls('toolkit_manifest_preview')).toEqual([{ sourcePath: '/toolkits/ops-kit' }]);
    expect(store().preview).toEqual(aManifest());
    expect(core.calls('toolkit_load')).toEqual([]);
  });

  it('says the path is invalid when the preview fails, and drops the last preview', async () => {
    installToolkitCore();
    await store().previewManifest('/toolkits/ops-kit');
    await store().previewManifest('/nowhere');
    expect(store()).toMatchObject({ preview: null, localMessage: 'Invalid toolkit path.', localBusy: false });
  });

  it('loads the folder: the preview goes, its snippets and the list come in', async () => {
    const core = installToolkitCore();
    await store().previewManifest('/toolkits/ops-kit');
    await store().loadFolder(' /toolkits/ops-kit ');
    expect(core.calls('toolkit_load')).toEqual([{ sourcePath: '/toolkits/ops-kit' }]);
    expect(store()).toMatchObject({ preview: null, localMessage: 'Loaded Ops kit v0.3.0. Snippets use Plan Card rules.' });
    expect(store().toolkits.map((toolkit) => toolkit.name)).toEqual(['Ops kit']);
    expect(snippetNames()).toEqual(['Ops kit one', 'Ops kit two']);
  });

  it('shows why a load was refused and keeps the preview', async () => {
    installToolkitCore();
    await store().loadFolder('/toolkits/ops-kit');
    await store().previewManifest('/toolkits/ops-kit');
    await store().loadFolder('/toolkits/ops-kit');
    expect(store().localMessage).toBe('This toolkit is already installed. Unload it first to reload.');
    expect(store().preview).not.toBeNull();
    expect(store().toolkits).toHaveLength(1);
  });

  it('loads the sample toolkit', async () => {
    installToolkitCore();
    await store().loadSample();
    expect(store().localMessage).toBe('Loaded sample Linux essentials.');
    expect(snippetNames()).toEqual(['Linux essentials one', 'Linux essentials two']);
  });

  it('unloads a toolkit and its snippets leave the snippet list', async () => {
    const core = installToolkitCore();
    await store().loadSample();
    await store().unload(store().toolkits[0]!.id);
    expect(store()).toMatchObject({ localMessage: 'Toolkit unloaded.', toolkits: [] });
    expect(snippetNames()).toEqual([]);
    expect(core.calls('toolkit_prompts_list')).toHaveLength(2);
  });

  it.each([
    ['load', () => store().loadFolder('/toolkits/ops-kit'), 'toolkit_load', 'Could not load toolkit.'],
    ['sample', () => store().loadSample(), 'toolkit_load_sample', 'Could not load sample toolkit.'],
    ['unload', () => store().unload('tk-1'), 'toolkit_unload', 'Could not unload toolkit.'],
  ])('falls back to its own sentence when a %s fails without a message', async (_why, action, command, message) => {
    const core = installToolkitCore();
    core.table[command] = () => {
      throw { code: 'UNKNOWN' };
    };
    await action();
    expect(store()).toMatchObject({ localMessage: message, localBusy: false });
  });

  it('runs one local command at a time', async () => {
    const core = installToolkitCore();
    let finish = () => {};
    const load = core.table.toolkit_load!;
    core.table.toolkit_load = (args) => new Promise((resolve) => (finish = () => resolve(load(args))));
    const first = store().loadFolder('/toolkits/ops-kit');
    expect(store().localBusy).toBe(true);
    await store().loadSample();
    finish();
    await first;
    expect(core.calls('toolkit_load_sample')).toEqual([]);
  });
});
