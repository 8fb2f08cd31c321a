// One file pane as plain data, and the rules that turn it into what the core is sent.
import type { FileEndpoint, FileEntry, FileProtocol, TransferItem, TransferSummary } from '../lib/file-commands';
import { portOf, portProblem } from '../lib/port-text';
import type { Host } from '../lib/records';

export interface FilePaneState {
  protocol: FileProtocol;
  hostId: string | null;
  /** The folder shown; the empty text on this computer means the core's default folder. */
  path: string;
  pathDraft: string;
  password: string;
  address: string;
  port: string;
  username: string;
  ftpPassword: string;
  connected: boolean;
  entries: FileEntry[];
  selected: string[];
  busy: boolean;
  error: string | null;
  truncated: boolean;
  folderName: string;
  confirmDelete: boolean;
}

export const DEFAULT_FTP_PORT = 21;
export const CHOOSE_SERVER_MESSAGE = 'Choose a saved server.';
export const ENTER_PASSWORD_MESSAGE = 'Enter the SSH password, then refresh.';

const FTP_FIELDS = { address: '', port: String(DEFAULT_FTP_PORT), username: '', ftpPassword: '' };

export function localPane(): FilePaneState {
  return {
    protocol: 'local',
    hostId: null,
    path: '',
    pathDraft: '',
    password: '',
    ...FTP_FIELDS,
    connected: false,
    entries: [],
    selected: [],
    busy: false,
    error: null,
    truncated: false,
    folderName: '',
    confirmDelete: false,
  };
}

export type EndpointChoice = { protocol: 'local' } | { protocol: 'ftp' } | { protocol: 'sftp'; hostId: string };

/** The pane after the endpoint chooser: the FTP fields stay, what was listed goes. */
export function chooseEndpoint(pane: FilePaneState, choice: EndpointChoice, rememberedPassword = ''): FilePaneState {
  const cleared = { ...pane, entries: [], selected: [], error: null, truncated: false, confirmDelete: false, busy: false };
  switch (choice.protocol) {
    case 'local':
      return { ...cleared, protocol: 'local', hostId: null, path: '', pathDraft: '' };
    case 'ftp':
      return { ...cleared, protocol: 'ftp', hostId: null, path: '/', pathDraft: '/', connected: false };
    case 'sftp':
      return { ...cleared, protocol: 'sftp', hostId: choice.hostId, path: '/', pathDraft: '/', password: rememberedPassword };
  }
}

/** What is wrong with the FTP port field, shown under it; nothing is listed meanwhile. */
export const ftpPortProblem = (pane: Pick<FilePaneState, 'protocol' | 'port'>): string | null => (pane.protocol === 'ftp' ? portProblem(pane.port) : null);

export function endpointOf(pane: FilePaneState, rememberedPassword?: string): FileEndpoint {
  const path = pane.path === '' ? '/' : pane.path;
  switch (pane.protocol) {
    case 'local':
      return { protocol: 'local', path: pane.path };
    case 'sftp': {
      const typed = pane.password.trim();
      return { protocol: 'sftp', path, hostId: pane.hostId ?? '', password: typed !== '' ? typed : (rememberedPassword ?? null) };
    }
    case 'ftp':
      return {
        protocol: 'ftp',
        path,
        address: pane.address.trim(),
        // A field that names no port goes out as 0, which the core refuses, never as another port.
        port: portOf(pane.port) ?? 0,
        username: pane.username.trim(),
        password: pane.ftpPassword,
      };
  }
}

/**
 * Why the pane is not listed, or null when it may be: no listing without an FTP login, a
 * saved server that is gone, a password host without a password, or an FTP port field that names no
 * port (its problem is shown under the field).
 */
export function listingBlocker(pane: FilePaneState, hosts: readonly Host[], rememberedPassword?: string): { message: string | null } | null {
  if (pane.protocol === 'ftp') {
    if (!pane.connected) return { message: null };
    return ftpPortProblem(pane) === null ? null : { message: null };
  }
  if (pane.protocol !== 'sftp') return null;
  const host = hosts.find((h) => h.id === pane.hostId);
  if (!host) return { message: CHOOSE_SERVER_MESSAGE };
  if (host.authMethod === 'password' && pane.password.trim() === '' && !rememberedPassword) return { message: ENTER_PASSWORD_MESSAGE };
  return null;
}

/** The folder above `path`; "/" at the top, for "~" and for a path without a folder above it. */
export function parentPath(path: string): string {
  let trimmed = path.trim();
  while (trimmed.endsWith('/')) trimmed = trimmed.slice(0, -1);
  if (trimmed === '' || trimmed === '~') return '/';
  const cut = trimmed.lastIndexOf('/');
  if (cut <= 0) return '/';
  return trimmed.slice(0, cut);
}

export const canGoUp = (path: string): boolean => path !== '' && path !== '/';

export interface Crumb {
  label: string;
  path: string;
}

/** "/" and then one crumb per segment, each leading to the path up to it. */
export function breadcrumbs(path: string): Crumb[] {
  const crumbs: Crumb[] = [{ label: '/', path: '/' }];
  let cumulative = '';
  for (const segment of path.split('/').filter((part) => part !== '')) {
    cumulative += `/${segment}`;
    crumbs.push({ label: segment, path: cumulative });
  }
  return crumbs;
}

export const isFolderKind = (kind: string): boolean => kind === 'directory' || kind === 'dir';
export const isLinkKind = (kind: string): boolean => kind === 'symlink';
/** Folders and links open on a click; files toggle their check. */
export const opensOnClick = (kind: string): boolean => isFolderKind(kind) || isLinkKind(kind);

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function sizeText(entry: Pick<FileEntry, 'kind' | 'size'>): string {
  if (isLinkKind(entry.kind)) return 'link';
  const size = entry.size;
  if (size === undefined || size === null) return '';
  if (size < KIB) return `${size} B`;
  if (size < MIB) {
    const kb = size / KIB;
    return `${kb < 10 ? kb.toFixed(1) : Math.round(kb)} KB`;
  }
  if (size < GIB) return `${(size / MIB).toFixed(1)} MB`;
  return `${(size / GIB).toFixed(1)} GB`;
}

/** The checked entries that are in the listing now, as the core takes them. */
export function checkedItems(pane: Pick<FilePaneState, 'entries' | 'selected'>): TransferItem[] {
  const selected = new Set(pane.selected);
  return pane.entries.filter((entry) => selected.has(entry.path)).map(({ path, name, kind }) => ({ path, name, kind }));
}

export const allChecked = (pane: Pick<FilePaneState, 'entries' | 'selected'>): boolean =>
  pane.entries.length > 0 && checkedItems(pane).length === pane.entries.length;

export function toggleChecked(selected: readonly string[], path: string): string[] {
  return selected.includes(path) ? selected.filter((p) => p !== path) : [...selected, path];
}

/** "1 folder", "2 folders": a count with its noun. */
export const counted = (count: number, one: string, many: string): string => `${count} ${count === 1 ? one : many}`;

export function copiedMessage(summary: TransferSummary): string {
  const folders = summary.directories > 0 ? ` and ${counted(summary.directories, 'folder', 'folders')}` : '';
  const copied = `Copied ${counted(summary.files, 'file', 'files')}${folders}.`;
  return summary.message ? `${copied} ${summary.message}` : copied;
}

export const deleteQuestion = (count: number): string => `Delete ${counted(count, 'item', 'items')}?`;

export function endpointOptionLabel(host: Host): string {
  return `${host.label} · ${host.username}@${host.address} (SFTP)`;
}
