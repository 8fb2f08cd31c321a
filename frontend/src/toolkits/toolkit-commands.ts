import { invokeCommand } from '../lib/command-client';

// Toolkits and the bundled marketplace as the settings page reads and installs them.

export interface ToolkitPermissions {
  snippets: boolean;
  prompts: boolean;
  tools: boolean;
  network?: boolean;
  mcpRecipes?: boolean;
}

export interface ToolkitManifest {
  id: string;
  name: string;
  version: string;
  author: string;
  permissions: ToolkitPermissions;
  signature: string | null;
}

export interface InstalledToolkit {
  id: string;
  manifestId: string;
  name: string;
  version: string;
  sourcePath: string;
  /** What the toolkit brought in; the page shows how many of each. */
  contributes: { snippets: unknown[]; prompts: unknown[]; tools?: unknown[] };
  signatureStatus: string;
}

export interface MarketplaceCatalogEntry {
  id: string;
  name: string;
  description: string;
  author: string;
  version: string;
  source: string;
  tags: string[];
}

export interface MarketplaceInstall {
  id: string;
  catalogId: string;
  sourcePath: string;
  installedToolkitId: string | null;
  installedAt: number;
}

export const toolkitsList = () => invokeCommand<InstalledToolkit[]>('toolkits_list');
export const toolkitManifestPreview = (sourcePath: string) => invokeCommand<ToolkitManifest>('toolkit_manifest_preview', { sourcePath });
export const toolkitLoad = (sourcePath: string) => invokeCommand<InstalledToolkit>('toolkit_load', { sourcePath });
export const toolkitLoadSample = () => invokeCommand<InstalledToolkit>('toolkit_load_sample');
export const toolkitUnload = (id: string) => invokeCommand<null>('toolkit_unload', { id });

export const marketplaceCatalogList = () => invokeCommand<MarketplaceCatalogEntry[]>('marketplace_catalog_list');
export const marketplaceInstallsList = () => invokeCommand<MarketplaceInstall[]>('marketplace_installs_list');
export const marketplaceInstall = (catalogId: string) => invokeCommand<InstalledToolkit>('marketplace_install', { catalogId });
