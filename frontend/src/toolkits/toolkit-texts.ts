import type { InstalledToolkit, MarketplaceCatalogEntry, MarketplaceInstall, ToolkitManifest } from './toolkit-commands';

// What the toolkit panels say about catalog entries, manifests and installed toolkits.

export const versioned = (name: string, version: string) => `${name} v${version}`;

/** The author, then the tags after " · " when there are any. */
export function catalogByline(entry: Pick<MarketplaceCatalogEntry, 'author' | 'tags'>): string {
  const tags = entry.tags.join(', ');
  return tags === '' ? entry.author : `${entry.author} · ${tags}`;
}

/**
 * An entry is installed while a toolkit one of its installs created is still loaded: install
 * records outlive an unload, and the entry may then be installed again. An install that does not
 * name its toolkit counts as installed, and so does a loaded toolkit with the entry's manifest
 * id, whichever way it came (a folder loaded by hand): the core would refuse it twice.
 */
export function isCatalogEntryInstalled(
  entryId: string,
  installs: readonly Pick<MarketplaceInstall, 'catalogId' | 'installedToolkitId'>[],
  loadedToolkitIds: readonly string[],
  loadedManifestIds: readonly string[] = [],
): boolean {
  if (loadedManifestIds.includes(entryId)) return true;
  return installs.some(
    (install) => install.catalogId === entryId && (install.installedToolkitId == null || loadedToolkitIds.includes(install.installedToolkitId)),
  );
}

export const installedMessage = (toolkit: Pick<InstalledToolkit, 'name' | 'version'>) => `Installed ${versioned(toolkit.name, toolkit.version)}.`;
export const loadedMessage = (toolkit: Pick<InstalledToolkit, 'name' | 'version'>) =>
  `Loaded ${versioned(toolkit.name, toolkit.version)}. Snippets use Plan Card rules.`;
export const loadedSampleMessage = (toolkit: Pick<InstalledToolkit, 'name'>) => `Loaded sample ${toolkit.name}.`;

export interface ManifestPreviewLines {
  title: string;
  permissions: string;
  signature: string;
}

export function manifestPreviewLines(manifest: Pick<ToolkitManifest, 'name' | 'version' | 'author' | 'permissions' | 'signature'>): ManifestPreviewLines {
  const author = manifest.author.trim() === '' ? '' : ` · ${manifest.author}`;
  const { snippets, prompts, tools } = manifest.permissions;
  return {
    title: `${versioned(manifest.name, manifest.version)}${author}`,
    permissions: `Permissions: snippets=${String(snippets)} prompts=${String(prompts)} tools=${String(tools)}`,
    signature: hasSignature(manifest.signature)
      ? 'Signature present — unverified signatures are blocked on load.'
      : 'Unsigned toolkit (allowed in OSS builds).',
  };
}

const hasSignature = (signature: string | null | undefined) => typeof signature === 'string' && signature.trim() !== '';

/** "6 snippets · 2 prompts · unsigned" under an installed toolkit's name. */
export function installedToolkitSummary(toolkit: Pick<InstalledToolkit, 'contributes' | 'signatureStatus'>): string {
  return `${toolkit.contributes.snippets.length} snippets · ${toolkit.contributes.prompts.length} prompts · ${toolkit.signatureStatus}`;
}
