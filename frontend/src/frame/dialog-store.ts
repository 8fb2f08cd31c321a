import { create } from 'zustand';

// Which of the page's dialogs is open; opening one is a call from anywhere.
interface DialogState {
  /** `undefined`: closed; null: a new host; else the id of the host being edited. */
  hostEditor: string | null | undefined;
  groupManager: boolean;
  keyManager: boolean;
  settings: boolean;
  welcome: boolean;
  snippetManager: boolean;
  /** The snippet whose run dialog is open. */
  snippetRun: string | null;
  palette: boolean;
  /** The pane whose close is asked about; it is the one closed on confirmation whatever has the focus then. */
  closingPane: { tabId: string; paneId: string } | null;
  openHostEditor: (hostId: string | null) => void;
  closeHostEditor: () => void;
  setGroupManager: (open: boolean) => void;
  setKeyManager: (open: boolean) => void;
  setSettings: (open: boolean) => void;
  setWelcome: (open: boolean) => void;
  setSnippetManager: (open: boolean) => void;
  setSnippetRun: (snippetId: string | null) => void;
  setPalette: (open: boolean) => void;
  setClosingPane: (pane: { tabId: string; paneId: string } | null) => void;
}

export const useDialogStore = create<DialogState>()((set) => ({
  hostEditor: undefined,
  groupManager: false,
  keyManager: false,
  settings: false,
  welcome: false,
  snippetManager: false,
  snippetRun: null,
  palette: false,
  closingPane: null,
  openHostEditor: (hostId) => set({ hostEditor: hostId }),
  closeHostEditor: () => set({ hostEditor: undefined }),
  setGroupManager: (groupManager) => set({ groupManager }),
  setKeyManager: (keyManager) => set({ keyManager }),
  setSettings: (settings) => set({ settings }),
  setWelcome: (welcome) => set({ welcome }),
  setSnippetManager: (snippetManager) => set({ snippetManager }),
  setSnippetRun: (snippetRun) => set({ snippetRun }),
  setPalette: (palette) => set({ palette }),
  setClosingPane: (closingPane) => set({ closingPane }),
}));
