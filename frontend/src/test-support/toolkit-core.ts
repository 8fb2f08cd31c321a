import type { Snippet } from '../lib/records';
import type { InstalledToolkit, MarketplaceCatalogEntry, MarketplaceInstall, ToolkitManifest } from '../toolkits/toolkit-commands';
import { coreError, installFakeCore } from './fake-core';
import { aSnippet } from './records';

export function aCatalogEntry(fields: Partial<MarketplaceCatalogEntry> = {}): MarketplaceCatalogEntry {
  return {
    id: 'docker-basics',
    name: 'Docker basics',
    description: 'List, inspect and clean up containers and images.',
    author: 'Korvelt Terminal',
    version: '1.0.0',
    source: 'bundled:docker-basics',
    tags: ['containers', 'docker'],
    ...fields,
  };
}

export function aManifest(fields: Partial<ToolkitManifest> = {}): ToolkitManifest {
  return { id: 'ops-kit', name: 'Ops kit', version: '0.3.0', author: 'Ops team', permissions: { snippets: true, prompts: true, tools: false }, signature: null, ...fields };
}

const toolkitOf = (id: string, manifest: ToolkitManifest, snippetCount: number): InstalledToolkit => ({
  id,
  manifestId: manifest.id,
  name: manifest.name,
  version: manifest.version,
  sourcePath: `/toolkits/${manifest.id}`,
  contributes: { snippets: Array.from({ length: snippetCount }, () => ({})), prompts: [{}], tools: [] },
  signatureStatus: 'unsigned',
});

/**
 * A core that keeps installed toolkits, their snippets and marketplace installs as the real one
 * does: a folder is known by its path, a second install of one manifest is refused, and an
 * unload takes the toolkit's snippets along but leaves its install record.
 */
export function installToolkitCore(folders: Record<string, ToolkitManifest> = { '/toolkits/ops-kit': aManifest() }, catalog = [aCatalogEntry()]) {
  const state = { toolkits: [] as InstalledToolkit[], snippets: [] as Snippet[], installs: [] as MarketplaceInstall[], next: 1 };
  const install = (manifest: ToolkitManifest): InstalledToolkit => {
    if (state.toolkits.some((toolkit) => toolkit.manifestId === manifest.id)) {
      throw coreError('VALIDATION', 'This toolkit is already installed. Unload it first to reload.');
    }
    const toolkit = toolkitOf(`tk-${state.next++}`, manifest, 2);
    state.toolkits.unshift(toolkit);
    state.snippets.push(aSnippet({ id: `${toolkit.id}-a`, name: `${manifest.name} one`, tags: [`toolkit:${manifest.id}`] }));
    state.snippets.push(aSnippet({ id: `${toolkit.id}-b`, name: `${manifest.name} two`, tags: [`toolkit:${manifest.id}`] }));
    return toolkit;
  };
  const folder = (args: Record<string, unknown>) => {
    const manifest = folders[args.sourcePath as string];
    if (!manifest) throw coreError('VALIDATION', 'manifest.json was not found in the toolkit directory.');
    return manifest;
  };
  const core = installFakeCore({
    // Copies, as every answer of the bridge is a fresh value.
    snippets_list: () => [...state.snippets],
    toolkit_prompts_list: () => [],
    toolkits_list: () => [...state.toolkits],
    toolkit_manifest_preview: (args) => folder(args),
    toolkit_load: (args) => install(folder(args)),
    toolkit_load_sample: () => install(aManifest({ id: 'sample-linux', name: 'Linux essentials', version: '1.0.0' })),
    toolkit_unload: ({ id }) => {
      const toolkit = state.toolkits.find((entry) => entry.id === id);
      if (!toolkit) throw coreError('NOT_FOUND', 'Toolkit was not found.');
      state.toolkits = state.toolkits.filter((entry) => entry !== toolkit);
      state.snippets = state.snippets.filter((snippet) => !snippet.id.startsWith(`${toolkit.id}-`));
      return null;
    },
    marketplace_catalog_list: () => catalog,
    marketplace_installs_list: () => [...state.installs],
    marketplace_install: ({ catalogId }) => {
      const entry = catalog.find((candidate) => candidate.id === catalogId);
      if (!entry) throw coreError('NOT_FOUND', 'Marketplace catalog entry was not found.');
      const toolkit = install(aManifest({ id: entry.id, name: entry.name, version: entry.version }));
      state.installs.unshift({ id: `mkt-${state.next++}`, catalogId: entry.id, sourcePath: toolkit.sourcePath, installedToolkitId: toolkit.id, installedAt: 1 });
      return toolkit;
    },
  });
  return { ...core, state };
}
