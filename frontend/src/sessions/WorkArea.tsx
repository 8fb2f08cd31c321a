import { WelcomeScreen } from '../components/WelcomeScreen';
import { FileBrowser } from '../files/FileBrowser';
import { ForwardsView } from '../forwards/ForwardsView';
import { DeployView } from '../deploy/DeployView';
import { useViewStateStore } from '../stores/view-state-store';
import { PaneLayout } from './PaneLayout';
import { useSessionStore } from './session-store';
import { TabStrip } from './TabStrip';
import { TabToolbar } from './TabToolbar';
import { isTerminalKind } from './tab-model';

interface WorkAreaProps {
  onNewLocalTerminal: () => void;
  localBusy: boolean;
}

/** The tab strip and the active tab; every terminal tab stays mounted so hidden screens keep their output. */
export function WorkArea({ onNewLocalTerminal, localBusy }: WorkAreaProps) {
  const tabs = useSessionStore((state) => state.tabs);
  const activeTabId = useSessionStore((state) => state.activeTabId);
  const theme = useViewStateStore((state) => state.theme);
  const active = tabs.find((tab) => tab.id === activeTabId);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <TabStrip onNewLocalTerminal={onNewLocalTerminal} localBusy={localBusy} />
      {active && <TabToolbar tab={active} />}
      <div className="relative min-h-0 flex-1 bg-canvas">
        {tabs.filter((tab) => isTerminalKind(tab.kind)).map((tab) => {
          const visible = tab.id === activeTabId;
          return (
            <div
              key={tab.id}
              role="tabpanel"
              aria-label={tab.title}
              aria-hidden={!visible}
              className={visible ? 'absolute inset-0' : 'pointer-events-none invisible absolute inset-0'}
            >
              <PaneLayout tab={tab} theme={theme} visible={visible} />
            </div>
          );
        })}
        {active?.kind === 'sftp' && (
          <div className="absolute inset-0" role="tabpanel" aria-label={active.title} data-focus-home="" data-shown-area>
            <FileBrowser key={active.id} tabId={active.id} hostId={active.hostId} />
          </div>
        )}
        {active?.kind === 'forwards' && (
          <div className="absolute inset-0 overflow-auto" role="tabpanel" aria-label={active.title} data-focus-home="" data-shown-area>
            <ForwardsView key={active.id} hostId={active.hostId} linkedSessionId={active.linkedSessionId} />
          </div>
        )}
        {active?.kind === 'deploy' && (
          <div role="tabpanel" aria-label={active.title} className="absolute inset-0" data-focus-home="" data-shown-area>
            <DeployView key={active.id} hostId={active.hostId} />
          </div>
        )}
        {!active && (
          <div className="absolute inset-0 overflow-auto" data-focus-home="" data-shown-area>
            <WelcomeScreen onOpenLocalTerminal={onNewLocalTerminal} localBusy={localBusy} />
          </div>
        )}
      </div>
    </div>
  );
}
