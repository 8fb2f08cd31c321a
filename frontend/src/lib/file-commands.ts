import { invokeCommand } from './command-client';

// The file browser's four commands and the records they carry.

export type FileProtocol = 'local' | 'sftp' | 'ftp';

/** One side of a file operation; the keys a protocol does not use are left out. */
export interface FileEndpoint {
  protocol: FileProtocol;
  path: string;
  hostId?: string;
  password?: string | null;
  address?: string;
  port?: number;
  username?: string;
}

export interface FileEntry {
  name: string;
  path: string;
  kind: string;
  size?: number | null;
}

export interface FileListing {
  path: string;
  entries: FileEntry[];
  truncated: boolean;
}

export interface TransferItem {
  path: string;
  name: string;
  kind: string;
}

export interface TransferSummary {
  files: number;
  directories: number;
  skipped?: number;
  /** Names the entries skipped because their names cannot be copied. */
  message?: string | null;
}

export const filesList = (endpoint: FileEndpoint) => invokeCommand<FileListing>('files_list', { endpoint });
export const filesMkdir = (endpoint: FileEndpoint, name: string) => invokeCommand<null>('files_mkdir', { request: { endpoint, name } });
export const filesDelete = (endpoint: FileEndpoint, items: TransferItem[]) =>
  invokeCommand<null>('files_delete', { request: { endpoint, items } });
export const filesTransfer = (source: FileEndpoint, items: TransferItem[], destination: FileEndpoint) =>
  invokeCommand<TransferSummary>('files_transfer', { request: { source, items, destination } });
