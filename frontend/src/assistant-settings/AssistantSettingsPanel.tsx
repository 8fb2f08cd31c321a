import { useAssistantStore } from '../assistant/assistant-store';
import { Button } from '../components/ui/button';
import { Collapsible } from '../components/ui/collapsible';
import { AlertLine, CheckField, Field, Select, TextInput } from '../components/ui/field';
import { McpServersPanel } from '../mcp/McpServersPanel';
import {
  canLoadModels,
  knownModelsOf,
  OVERRIDE_MODES,
  overrideDefaultLabel,
  overrideOptions,
  providersOf,
  SELF_HOSTED_PROVIDER,
  type AiSettingsDraft,
  type KnownModels,
} from './ai-settings-rules';
import { AI_SETTINGS_TEXTS, shownDraft, useAiSettingsStore } from './ai-settings-store';
import { AuditLogPanel } from './AuditLogPanel';
import { ModelPicker } from './ModelPicker';
import { ProviderKeyCards } from './ProviderKeyCards';
import { SelfHostedSettings } from './SelfHostedSettings';

/** The assistant part of the Korvelt AI settings: switch, provider and model, keys, advanced options. */
export function AssistantSettingsPanel() {
  const settings = useAssistantStore((state) => state.settings);
  const settingsError = useAssistantStore((state) => state.settingsError);
  const status = useAssistantStore((state) => state.status);
  const editedDraft = useAiSettingsStore((state) => state.draft);
  const fetchedModels = useAiSettingsStore((state) => state.fetchedModels);
  const draft = shownDraft(editedDraft, settings);

  if (!draft) {
    return settingsError ? (
      <div className="space-y-2">
        <AlertLine>{settingsError}</AlertLine>
        <Button variant="secondary" size="sm" onClick={() => void useAssistantStore.getState().refresh()}>
          Try again
        </Button>
      </div>
    ) : (
      <p className="text-sm text-muted">Loading Korvelt AI settings…</p>
    );
  }

  const known = knownModelsOf(status, fetchedModels);
  const { edit } = useAiSettingsStore.getState();
  return (
    <div className="space-y-5" data-testid="ai-settings">
      <CheckField
        id="ai-enabled"
        label="Enable Korvelt AI"
        description="Turn off anytime — terminal stays fully usable"
        checked={draft.enabled}
        onChange={(enabled) => edit({ enabled })}
      />
      <ProviderAndModel draft={draft} known={known} />
      <ProviderKeyCards status={status} />
      <Collapsible title="Advanced AI settings" startsOpen={false}>
        <div className="space-y-4" data-testid="ai-advanced">
          <AdvancedOptions draft={draft} known={known} />
          <SelfHostedSettings draft={draft} models={known[SELF_HOSTED_PROVIDER] ?? []} status={status} />
          <McpServersPanel />
          <AuditLogPanel />
        </div>
      </Collapsible>
    </div>
  );
}

/** The section's one message line, shown in the dialog's footer so that it never covers a control. */
export function AiSettingsMessage() {
  const message = useAiSettingsStore((state) => state.message);
  if (!message) return null;
  return (
    <p role="status" data-testid="ai-settings-message" className="mr-auto min-w-0 truncate text-xs text-muted" title={message}>
      {message}
    </p>
  );
}

function ProviderAndModel({ draft, known }: { draft: AiSettingsDraft; known: KnownModels }) {
  const status = useAssistantStore((state) => state.status);
  const { edit, chooseProvider, loadModels } = useAiSettingsStore.getState();
  const provider = draft.defaultProvider;
  const models = known[provider] ?? [];
  const canRefresh = canLoadModels(status, provider, draft);

  return (
    <div className="grid grid-cols-2 gap-3">
      <Field label="Provider" htmlFor="ai-provider">
        <Select id="ai-provider" value={provider} onChange={(event) => void chooseProvider(event.target.value)}>
          {providersOf(status).map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.label}
            </option>
          ))}
        </Select>
      </Field>
      <Field label="Model" htmlFor="ai-model" hint={provider === SELF_HOSTED_PROVIDER && !canRefresh ? AI_SETTINGS_TEXTS.baseUrlWhere : undefined}>
        <ModelPicker
          id="ai-model"
          models={models}
          current={draft.defaultModel}
          emptyText="Test provider to load models"
          onChange={(defaultModel) => edit({ defaultModel })}
          canRefresh={canRefresh}
          onRefresh={() => void loadModels(provider)}
        />
      </Field>
    </div>
  );
}

function AdvancedOptions({ draft, known }: { draft: AiSettingsDraft; known: KnownModels }) {
  const { edit, setModeModel } = useAiSettingsStore.getState();
  const options = overrideOptions(known, draft.defaultModel, draft.modeModels);

  return (
    <div className="space-y-4">
      <CheckField id="ai-preview-context" label="Preview context before send" checked={draft.previewContext} onChange={(previewContext) => edit({ previewContext })} />
      <CheckField id="ai-local-only" label="Local-only mode (self-hosted / echo)" checked={draft.localOnly} onChange={(localOnly) => edit({ localOnly })} />
      <CheckField id="ai-host-notes" label="Include host notes in context" checked={draft.includeHostNotes} onChange={(includeHostNotes) => edit({ includeHostNotes })} />
      <Field label="Context character budget" htmlFor="ai-context-budget">
        <TextInput
          id="ai-context-budget"
          type="number"
          min={4000}
          step={1000}
          className="max-w-[12rem]"
          value={draft.contextCharBudget}
          onChange={(event) => edit({ contextCharBudget: event.target.value })}
        />
      </Field>
      <div className="grid grid-cols-3 gap-3">
        {OVERRIDE_MODES.map((mode) => (
          <Field key={mode.id} label={`${mode.label} model override`} htmlFor={`ai-mode-model-${mode.id}`}>
            <Select id={`ai-mode-model-${mode.id}`} value={draft.modeModels[mode.id] ?? ''} onChange={(event) => setModeModel(mode.id, event.target.value)}>
              <option value="">{overrideDefaultLabel(draft.defaultModel)}</option>
              {options.map((model) => (
                <option key={model} value={model}>
                  {model}
                </option>
              ))}
            </Select>
          </Field>
        ))}
      </div>
    </div>
  );
}
