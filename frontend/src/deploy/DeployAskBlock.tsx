import { Sparkles } from 'lucide-react';
import { isAssistantDisabled, useAssistantStore } from '../assistant/assistant-store';
import { modeInfo, type AssistantMode } from '../assistant/modes';
import { Button } from '../components/ui/button';
import { useHostStore } from '../hosts/host-store';
import { canAskForFix, DEPLOY_ASK_DISABLED, DEPLOY_QUESTIONS, deployQuestionText } from './deploy-ask';
import type { DeployProfile, DeployRun } from './deploy-commands';

/**
 * Hands one deploy question to the assistant panel: about the profile's host and the deploy
 * itself, never about whatever terminal happens to be focused.
 */
export function DeployAskBlock({ profile, liveRun }: { profile: DeployProfile; liveRun: DeployRun | null }) {
  const settings = useAssistantStore((state) => state.settings);
  const busy = useAssistantStore((state) => state.busy);
  const host = useHostStore((state) => state.hosts.find((entry) => entry.id === profile.hostId)) ?? null;

  if (isAssistantDisabled(settings)) return <p className="text-sm text-muted">{DEPLOY_ASK_DISABLED}</p>;

  const ask = (mode: AssistantMode) => {
    const assistant = useAssistantStore.getState();
    assistant.setMode(mode);
    assistant.openPanel();
    void assistant.send({ text: deployQuestionText(mode, profile.syncStrategy), host, withoutSession: true, deployProfileId: profile.id });
  };

  return (
    <div className="flex flex-wrap gap-2" data-testid="deploy-ask">
      {DEPLOY_QUESTIONS.map(({ mode, label }) => (
        <Button
          key={mode}
          variant="secondary"
          size="sm"
          title={modeInfo(mode).hint}
          disabled={busy || (mode === 'fix' && !canAskForFix(liveRun))}
          onClick={() => ask(mode)}
        >
          {mode === 'ask' && <Sparkles className="h-3.5 w-3.5" aria-hidden="true" />}
          {label}
        </Button>
      ))}
    </div>
  );
}
