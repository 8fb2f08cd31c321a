import { invokeCommand } from './command-client';
import type { Workspace, WorkspaceInput, WorkspaceSnapshot } from './records';

export const workspacesList = () => invokeCommand<Workspace[]>('workspaces_list');
export const workspacesCreate = (input: WorkspaceInput) => invokeCommand<Workspace>('workspaces_create', { input });
export const workspacesUpdate = (id: string, name: string, description: string | null, snapshot: WorkspaceSnapshot) =>
  invokeCommand<Workspace>('workspaces_update', { id, name, description, snapshot });
export const workspacesDelete = (id: string) => invokeCommand<null>('workspaces_delete', { id });
