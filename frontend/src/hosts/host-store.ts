import { create } from 'zustand';
import { messageOf } from '../lib/command-error';
import {
  groupsCreate,
  groupsDelete,
  groupsList,
  groupsReorder,
  groupsUpdate,
  hostsCreate,
  hostsDelete,
  hostsList,
  hostsReorder,
  hostsTouch,
  hostsUpdate,
} from '../lib/inventory-commands';
import type { Group, GroupInput, Host, HostInput } from '../lib/records';
import { useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';
import { applyOrder } from './reorder';

export const HOST_COMMAND_FAILED_MESSAGE = 'A host management command failed.';
export const HOST_NOT_FOUND_MESSAGE = 'Host was not found.';

type LoadStatus = 'idle' | 'loading' | 'ready' | 'error';

interface HostState {
  hosts: Host[];
  groups: Group[];
  status: LoadStatus;
  error: string | null;
  refresh: () => Promise<void>;
  createHost: (input: HostInput) => Promise<Host>;
  updateHost: (id: string, input: HostInput) => Promise<Host>;
  deleteHost: (id: string) => Promise<void>;
  duplicateHost: (id: string) => Promise<Host>;
  touchHost: (id: string) => Promise<Host>;
  replaceHost: (host: Host) => void;
  reorderHosts: (orderedIds: string[]) => Promise<void>;
  createGroup: (input: GroupInput) => Promise<Group>;
  updateGroup: (id: string, input: GroupInput) => Promise<Group>;
  deleteGroup: (id: string) => Promise<void>;
  reorderGroups: (orderedIds: string[]) => Promise<void>;
}

export function duplicateInput(host: Host): HostInput {
  return {
    label: `${host.label} (copy)`,
    address: host.address,
    port: host.port,
    username: host.username,
    groupId: host.groupId,
    tags: [...host.tags],
    notes: host.notes,
    authMethod: host.authMethod,
    keyId: host.keyId,
    color: host.color,
    proxyJumpHostId: host.proxyJumpHostId,
  };
}

export const useHostStore = create<HostState>()((set, get) => ({
  hosts: [],
  groups: [],
  status: 'idle',
  error: null,

  refresh: async () => {
    set({ status: 'loading' });
    try {
      const [hosts, groups] = await Promise.all([hostsList(), groupsList()]);
      set({ hosts, groups, status: 'ready', error: null });
      const view = useViewStateStore.getState();
      if (view.activeHostId && !hosts.some((host) => host.id === view.activeHostId)) view.setActiveHost(null);
    } catch (error) {
      set({ status: 'error', error: messageOf(error, HOST_COMMAND_FAILED_MESSAGE) });
    }
  },

  createHost: async (input) => {
    const host = await hostsCreate(input);
    set((state) => ({ hosts: [...state.hosts, host] }));
    return host;
  },

  updateHost: async (id, input) => {
    const host = await hostsUpdate(id, input);
    get().replaceHost(host);
    return host;
  },

  deleteHost: async (id) => {
    await hostsDelete(id);
    set((state) => ({ hosts: state.hosts.filter((host) => host.id !== id) }));
    // No tab is left behind for a host that no longer exists.
    await useSessionStore.getState().closeHostTabs(id);
  },

  duplicateHost: async (id) => {
    const host = get().hosts.find((h) => h.id === id);
    if (!host) throw new Error(HOST_NOT_FOUND_MESSAGE);
    return get().createHost(duplicateInput(host));
  },

  touchHost: async (id) => {
    const host = await hostsTouch(id);
    get().replaceHost(host);
    return host;
  },

  replaceHost: (host) => set((state) => ({ hosts: state.hosts.map((h) => (h.id === host.id ? host : h)) })),

  reorderHosts: async (orderedIds) => {
    await hostsReorder(orderedIds);
    set((state) => ({ hosts: applyOrder(state.hosts, orderedIds) }));
  },

  createGroup: async (input) => {
    const group = await groupsCreate(input);
    set((state) => ({ groups: [...state.groups, group] }));
    return group;
  },

  updateGroup: async (id, input) => {
    const group = await groupsUpdate(id, input);
    set((state) => ({ groups: state.groups.map((g) => (g.id === id ? group : g)) }));
    return group;
  },

  deleteGroup: async (id) => {
    await groupsDelete(id);
    set((state) => ({
      groups: state.groups.filter((group) => group.id !== id),
      hosts: state.hosts.map((host) => (host.groupId === id ? { ...host, groupId: null } : host)),
    }));
  },

  reorderGroups: async (orderedIds) => {
    await groupsReorder(orderedIds);
    set((state) => ({ groups: applyOrder(state.groups, orderedIds) }));
  },
}));
