import { useRef, useState } from 'react';
import { AssistantPanel } from '../assistant/AssistantPanel';
import { useAssistantStore } from '../assistant/assistant-store';
import { Sidebar } from '../components/Sidebar';
import { StatusBar } from '../components/StatusBar';
import { TopBar } from '../components/TopBar';
import { ConnectionProgressDialog } from '../connection/ConnectionProgressDialog';
import { DisconnectDialog } from '../connection/DisconnectDialog';
import { HostKeyDialog } from '../connection/HostKeyDialog';
import { PasswordPrompt } from '../connection/PasswordPrompt';
import { SidebarProfileEditor } from '../deploy/SidebarProfileEditor';
import { useDialogStore } from '../frame/dialog-store';
import { Notifications } from '../frame/Notifications';
import { UpdateBanner } from '../frame/UpdateBanner';
import { WelcomeDialog } from '../frame/WelcomeDialog';
import { WindowCloseDialog } from '../frame/WindowCloseDialog';
import { GroupManagerDialog } from '../hosts/GroupManagerDialog';
import { HostEditorDialog } from '../hosts/HostEditorDialog';
import { KeyManagerDialog } from '../keys/KeyManagerDialog';
import { openLocalTerminal as openLocalTab } from '../palette/app-actions';
import { CommandPalette } from '../palette/CommandPalette';
import { QuickCommandBar } from '../palette/QuickCommandBar';
import { useShortcuts } from '../palette/use-shortcuts';
import { WorkArea } from '../sessions/WorkArea';
import { SettingsDialog } from '../settings/SettingsDialog';
import { SnippetManagerDialog } from '../snippets/SnippetManagerDialog';
import { SnippetRunDialog } from '../snippets/SnippetRunDialog';
import { useSettingsStore } from '../settings/settings-store';
import { useViewStateStore } from '../stores/view-state-store';
import { useUiTheme } from './use-ui-theme';

export function App() {
  const sidebarCollapsed = useViewStateStore((state) => state.sidebarCollapsed);
  const themePreference = useSettingsStore((state) => state.settings.theme);
  const dialogs = useDialogStore();
  const [localBusy, setLocalBusy] = useState(false);
  const assistantOpen = useAssistantStore((state) => state.panelOpen);
  const workArea = useRef<HTMLDivElement>(null);

  useUiTheme(themePreference);
  useShortcuts();

  const openLocalTerminal = () => {
    setLocalBusy(true);
    void openLocalTab().finally(() => setLocalBusy(false));
  };

  return (
    <div className="flex h-full flex-col bg-canvas text-ink">
      <a
        href="#workspace"
        className="sr-only focus:not-sr-only focus:absolute focus:left-3 focus:top-3 focus:z-50 focus:rounded-md focus:bg-raised focus:px-3 focus:py-2 focus:text-sm focus:text-ink"
      >
        Skip to workspace
      </a>
      <TopBar />
      <UpdateBanner />
      <div className="flex min-h-0 flex-1">
        {!sidebarCollapsed && <Sidebar />}
        <div ref={workArea} className="flex min-w-0 flex-1">
          <main id="workspace" tabIndex={-1} className="min-w-0 flex-1 focus:outline-none">
            <WorkArea onNewLocalTerminal={openLocalTerminal} localBusy={localBusy} />
          </main>
          {assistantOpen && <AssistantPanel workArea={workArea} />}
        </div>
      </div>
      <StatusBar />

      <HostEditorDialog hostId={dialogs.hostEditor} onClose={dialogs.closeHostEditor} />
      <GroupManagerDialog open={dialogs.groupManager} onOpenChange={dialogs.setGroupManager} />
      <KeyManagerDialog open={dialogs.keyManager} onOpenChange={dialogs.setKeyManager} />
      <SettingsDialog open={dialogs.settings} onOpenChange={dialogs.setSettings} />
      <SidebarProfileEditor />
      <CommandPalette />
      <QuickCommandBar />
      <SnippetManagerDialog />
      <SnippetRunDialog />
      <WelcomeDialog />
      <PasswordPrompt />
      <ConnectionProgressDialog />
      <DisconnectDialog />
      <HostKeyDialog />
      <WindowCloseDialog />
      <Notifications />
    </div>
  );
}
