import { Button } from '../components/ui/button';
import { Select } from '../components/ui/field';
import { modelChoices } from './ai-settings-rules';
import { useAiSettingsStore } from './ai-settings-store';

interface ModelPickerProps {
  id: string;
  models: string[];
  current: string;
  /** The one entry shown while no model is known. */
  emptyText: string;
  onChange: (model: string) => void;
  canRefresh: boolean;
  onRefresh: () => void;
}

/** A provider's models to choose from, with "Refresh" beside them to fetch the list again. */
export function ModelPicker({ id, models, current, emptyText, onChange, canRefresh, onRefresh }: ModelPickerProps) {
  const busy = useAiSettingsStore((state) => state.busy);
  return (
    <div className="flex gap-2">
      <Select id={id} wrapperClassName="min-w-0 flex-1" value={models.length > 0 ? current : ''} disabled={models.length === 0} onChange={(event) => onChange(event.target.value)}>
        {models.length === 0 ? (
          <option value="">{emptyText}</option>
        ) : (
          modelChoices(models, current).map((model) => (
            <option key={model} value={model}>
              {model}
            </option>
          ))
        )}
      </Select>
      <Button variant="secondary" className="h-9" data-testid={`${id}-refresh`} disabled={busy || !canRefresh} onClick={onRefresh}>
        {busy ? '…' : 'Refresh'}
      </Button>
    </div>
  );
}
