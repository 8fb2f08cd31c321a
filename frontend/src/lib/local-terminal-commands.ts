import { invokeCommand } from './command-client';
import type { LocalPtySessionInfo } from './records';

export const LOCAL_DATA_EVENT = 'local:data';
export const LOCAL_STATUS_EVENT = 'local:status';
export const LOCAL_ERROR_EVENT = 'local:error';
export const LOCAL_REMOVED_EVENT = 'local:removed';

export interface OpenLocalPtyRequest {
  cols: number;
  rows: number;
  shell?: string;
}

export const localPtyOpen = (request: OpenLocalPtyRequest) =>
  invokeCommand<LocalPtySessionInfo>('local_pty_open', { request });
export const localPtyWrite = (sessionId: string, data: string) =>
  invokeCommand<null>('local_pty_write', { sessionId, data });
export const localPtyResize = (sessionId: string, cols: number, rows: number) =>
  invokeCommand<null>('local_pty_resize', { sessionId, cols, rows });
export const localPtyClose = (sessionId: string) => invokeCommand<null>('local_pty_close', { sessionId });
export const localPtyList = () => invokeCommand<LocalPtySessionInfo[]>('local_pty_list');
