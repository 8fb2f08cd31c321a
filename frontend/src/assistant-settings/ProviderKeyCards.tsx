import { Button } from '../components/ui/button';
import { TextInput } from '../components/ui/field';
import type { AiStatus } from '../lib/ai-records';
import { cn } from '../lib/cn';
import { CLOUD_PROVIDERS, hasStoredKey, providerLabel } from './ai-settings-rules';
import { useAiSettingsStore } from './ai-settings-store';

/** One card per cloud provider: whether a key is stored, a field for a new one, Test and Clear. */
export function ProviderKeyCards({ status }: { status: AiStatus | null }) {
  const typedKeys = useAiSettingsStore((state) => state.typedKeys);
  const busy = useAiSettingsStore((state) => state.busy);
  const { typeKey, testProvider, clearKey } = useAiSettingsStore.getState();

  return (
    <div className="grid grid-cols-2 gap-3" aria-label="API keys" role="group">
      {CLOUD_PROVIDERS.map((provider) => {
        const saved = hasStoredKey(status, provider);
        return (
          <div key={provider} className="space-y-2 rounded-lg border border-line p-3" data-testid={`ai-key-card-${provider}`}>
            <div className="flex items-center justify-between gap-2">
              <span className="truncate text-sm font-medium text-ink" data-testid="ai-key-card-title">
                {providerLabel(status, provider)}
              </span>
              <span
                className={cn(
                  'shrink-0 rounded-full px-2 py-0.5 text-[11px] font-medium',
                  saved ? 'bg-accent/15 text-accent' : 'bg-raised text-subtle',
                )}
              >
                {saved ? 'Key saved' : 'No key'}
              </span>
            </div>
            <TextInput
              type="password"
              autoComplete="off"
              aria-label={`${provider} API key`}
              placeholder="Paste API key"
              value={typedKeys[provider] ?? ''}
              onChange={(event) => typeKey(provider, event.target.value)}
            />
            <div className="flex gap-2">
              <Button variant="secondary" size="sm" disabled={busy} onClick={() => void testProvider(provider)}>
                Test
              </Button>
              <Button variant="ghost" size="sm" disabled={busy} onClick={() => void clearKey(provider)}>
                Clear
              </Button>
            </div>
          </div>
        );
      })}
    </div>
  );
}
