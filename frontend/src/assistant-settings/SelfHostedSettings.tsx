import { Button } from '../components/ui/button';
import { Field, TextInput } from '../components/ui/field';
import type { AiStatus } from '../lib/ai-records';
import { hasStoredKey, SELF_HOSTED_PROVIDER, type AiSettingsDraft } from './ai-settings-rules';
import { useAiSettingsStore } from './ai-settings-store';
import { ModelPicker } from './ModelPicker';

/** The OpenAI-compatible server on the user's own machine or network. */
export function SelfHostedSettings({ draft, models, status }: { draft: AiSettingsDraft; models: string[]; status: AiStatus | null }) {
  const token = useAiSettingsStore((state) => state.typedKeys[SELF_HOSTED_PROVIDER] ?? '');
  const busy = useAiSettingsStore((state) => state.busy);
  const { edit, typeKey, loadModels, testSelfHosted, clearSelfHostedToken } = useAiSettingsStore.getState();

  return (
    <section aria-label="Self-hosted (OpenAI-compatible)" className="space-y-3 rounded-lg border border-line p-3">
      <h4 className="text-sm font-semibold text-ink">Self-hosted (OpenAI-compatible)</h4>
      <Field label="Base URL" htmlFor="ai-self-hosted-url">
        <TextInput
          id="ai-self-hosted-url"
          placeholder="http://127.0.0.1:11434/v1"
          value={draft.openaiCompatibleBaseUrl}
          onChange={(event) => edit({ openaiCompatibleBaseUrl: event.target.value })}
        />
      </Field>
      <Field label="Model" htmlFor="ai-self-hosted-model">
        <ModelPicker
          id="ai-self-hosted-model"
          models={models}
          current={draft.openaiCompatibleModel}
          emptyText={draft.openaiCompatibleModel.trim() || 'Enter model or refresh'}
          onChange={(openaiCompatibleModel) => edit({ openaiCompatibleModel })}
          canRefresh={draft.openaiCompatibleBaseUrl.trim() !== ''}
          onRefresh={() => void loadModels(SELF_HOSTED_PROVIDER)}
        />
      </Field>
      <Field label="Bearer token (optional)" htmlFor="ai-self-hosted-token">
        <TextInput
          id="ai-self-hosted-token"
          type="password"
          autoComplete="off"
          placeholder={hasStoredKey(status, SELF_HOSTED_PROVIDER) ? 'Token saved (enter to replace)' : 'Optional auth token'}
          value={token}
          onChange={(event) => typeKey(SELF_HOSTED_PROVIDER, event.target.value)}
        />
      </Field>
      <div className="flex gap-2">
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void testSelfHosted()}>
          Test connection
        </Button>
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => void clearSelfHostedToken()}>
          Clear token
        </Button>
      </div>
    </section>
  );
}
