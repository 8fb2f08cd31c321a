import { useEffect } from 'react';
import { Sidebar } from '../components/Sidebar';
import { StatusBar } from '../components/StatusBar';
import { TopBar } from '../components/TopBar';
import { WelcomeScreen } from '../components/WelcomeScreen';
import { useBridgeStatusStore } from '../stores/bridge-status-store';
import { useViewStateStore } from '../stores/view-state-store';
import { DEFAULT_THEME_PREFERENCE } from '../lib/theme';
import { useUiTheme } from './use-ui-theme';

export function App() {
  const sidebarCollapsed = useViewStateStore((state) => state.sidebarCollapsed);
  const refreshBridgeStatus = useBridgeStatusStore((state) => state.refresh);

  useUiTheme(DEFAULT_THEME_PREFERENCE);

  useEffect(() => {
    void refreshBridgeStatus();
  }, [refreshBridgeStatus]);

  return (
    <div className="flex h-full flex-col bg-canvas text-ink">
      <a
        href="#workspace"
        className="sr-only focus:not-sr-only focus:absolute focus:left-3 focus:top-3 focus:z-50 focus:rounded-md focus:bg-raised focus:px-3 focus:py-2 focus:text-sm focus:text-ink"
      >
        Skip to workspace
      </a>
      <TopBar />
      <div className="flex min-h-0 flex-1">
        {!sidebarCollapsed && <Sidebar />}
        <main id="workspace" tabIndex={-1} className="min-w-0 flex-1 overflow-auto focus:outline-none">
          <WelcomeScreen />
        </main>
      </div>
      <StatusBar hostCount={0} groupCount={0} />
    </div>
  );
}
