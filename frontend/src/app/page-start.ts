// What the page does once when it starts, in order.
import { installAssistantListeners, useAssistantStore } from '../assistant/assistant-store';
import { isDesktopShell } from '../lib/command-client';
import { readOnboardingSeen } from '../lib/view-storage';
import { buildConnectRequest, rememberedRequest } from '../connection/connect-request';
import { installSessionEventListeners } from '../connection/session-events';
import { useDialogStore } from '../frame/dialog-store';
import { useUpdateStore } from '../frame/update-store';
import { listenForWindowClose } from '../frame/window-close';
import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import { restoreAndPersistTabs } from '../sessions/tab-persistence';
import { currentSettings, useSettingsStore } from '../settings/settings-store';
import { useSnippetStore } from '../snippets/snippet-store';
import { useBridgeStatusStore } from '../stores/bridge-status-store';

export async function startPage(): Promise<void> {
  const hostsLoaded = useHostStore.getState().refresh();
  void useSnippetStore.getState().refresh();
  const settingsLoaded = useSettingsStore.getState().refresh();
  void useAssistantStore.getState().refresh();
  installAssistantListeners();
  if (!readOnboardingSeen()) useDialogStore.getState().setWelcome(true);
  void useBridgeStatusStore.getState().refresh();
  if (isDesktopShell()) {
    installSessionEventListeners();
    void listenForWindowClose().catch(() => undefined);
  }

  // Whether tabs come back depends on the stored settings; a failed load keeps the defaults.
  await settingsLoaded;
  restoreAndPersistTabs(currentSettings().restoreTabs);
  if (isDesktopShell()) {
    // A pane that finds its session again also gets its host's request back, for reconnects.
    await hostsLoaded;
    await useSessionStore.getState().refreshFromCore((hostId) => {
      const host = useHostStore.getState().hosts.find((h) => h.id === hostId);
      return host ? rememberedRequest(buildConnectRequest(host)) : null;
    });
  }
  if (isDesktopShell() && currentSettings().autoUpdate) void useUpdateStore.getState().check({ announce: true });
  await hostsLoaded;
}
