import { create } from 'zustand';
import type { UiTheme } from '../lib/theme';

// What the window looks like right now; one store for the page.
interface ViewState {
  theme: UiTheme;
  sidebarCollapsed: boolean;
  setTheme: (theme: UiTheme) => void;
  toggleSidebar: () => void;
}

export const useViewStateStore = create<ViewState>()((set) => ({
  theme: 'dark',
  sidebarCollapsed: false,
  setTheme: (theme) => set({ theme }),
  toggleSidebar: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
}));
