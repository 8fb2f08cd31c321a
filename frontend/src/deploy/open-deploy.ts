import { create } from 'zustand';
import { notify } from '../frame/notification-store';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import { currentSettings } from '../settings/settings-store';
import { useViewStateStore } from '../stores/view-state-store';

// The ways into deploy from the rest of the page: the toolbar, the palette and the sidebar.

export const DEPLOY_DISABLED_TITLE = 'Korvelt Deploy is disabled';

/** Opens the deploy tab of the active host (or of the active tab's host). */
export function openDeployPanel(): void {
  if (!currentSettings().deployEnabled) {
    notify({ title: DEPLOY_DISABLED_TITLE, description: 'Open Settings → Deploy to enable it. SSH and AI are unaffected.', tone: 'info' });
    return;
  }
  const sessions = useSessionStore.getState();
  const activeTab = sessions.tabs.find((tab) => tab.id === sessions.activeTabId);
  const hostId = useViewStateStore.getState().activeHostId ?? activeTab?.hostId ?? null;
  const host = hostId ? useHostStore.getState().hosts.find((entry) => entry.id === hostId) : undefined;
  sessions.openViewTab('deploy', { hostId: host?.id ?? null, hostLabel: host?.label ?? 'Deploy' });
}

interface LinkProjectState {
  /** The host the sidebar's editor was opened for; undefined while it is closed. */
  hostId: string | undefined;
  close: () => void;
}

export const useLinkProjectStore = create<LinkProjectState>()((set) => ({
  hostId: undefined,
  close: () => set({ hostId: undefined }),
}));

/** The sidebar's "Link project…" for one host. */
export function linkProjectFromSidebar(hostId: string): void {
  if (!currentSettings().deployEnabled) {
    notify({ title: DEPLOY_DISABLED_TITLE, description: 'Open Settings → Deploy to enable it before linking projects.', tone: 'info' });
    return;
  }
  useLinkProjectStore.setState({ hostId });
}
