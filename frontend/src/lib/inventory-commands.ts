import { invokeCommand } from './command-client';
import type { Group, GroupInput, Host, HostInput, Settings, SettingsInput } from './records';

export const hostsList = () => invokeCommand<Host[]>('hosts_list');
export const hostsCreate = (input: HostInput) => invokeCommand<Host>('hosts_create', { input });
export const hostsUpdate = (id: string, input: HostInput) => invokeCommand<Host>('hosts_update', { id, input });
export const hostsDelete = (id: string) => invokeCommand<null>('hosts_delete', { id });
export const hostsTouch = (id: string) => invokeCommand<Host>('hosts_touch', { id });
export const hostsReorder = (orderedIds: string[]) => invokeCommand<null>('hosts_reorder', { orderedIds });

export const groupsList = () => invokeCommand<Group[]>('groups_list');
export const groupsCreate = (input: GroupInput) => invokeCommand<Group>('groups_create', { input });
export const groupsUpdate = (id: string, input: GroupInput) => invokeCommand<Group>('groups_update', { id, input });
export const groupsDelete = (id: string) => invokeCommand<null>('groups_delete', { id });
export const groupsReorder = (orderedIds: string[]) => invokeCommand<null>('groups_reorder', { orderedIds });

export const settingsGet = () => invokeCommand<Settings>('settings_get');
export const settingsUpdate = (input: SettingsInput) => invokeCommand<Settings>('settings_update', { input });
