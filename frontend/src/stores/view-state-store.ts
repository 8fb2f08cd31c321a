import { create } from 'zustand';
import type { UiTheme } from '../lib/theme';
import { readAiPanelWidth, writeAiPanelWidth } from '../lib/view-storage';

// What the window looks like right now; one store for the page.
interface ViewState {
  theme: UiTheme;
  sidebarCollapsed: boolean;
  activeHostId: string | null;
  aiPanelWidth: number;
  setTheme: (theme: UiTheme) => void;
  toggleSidebar: () => void;
  setActiveHost: (hostId: string | null) => void;
  setAiPanelWidth: (width: number) => void;
}

export const useViewStateStore = create<ViewState>()((set) => ({
  theme: 'dark',
  sidebarCollapsed: false,
  activeHostId: null,
  aiPanelWidth: readAiPanelWidth(),
  setTheme: (theme) => set({ theme }),
  toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
  setActiveHost: (activeHostId) => set({ activeHostId }),
  setAiPanelWidth: (aiPanelWidth) => {
    writeAiPanelWidth(aiPanelWidth);
    set({ aiPanelWidth });
  },
}));
