import type { FormEvent } from 'react';
import { Button } from '../components/ui/button';
import { CheckField, Field, Select, TextInput } from '../components/ui/field';
import type { PortForwardKind } from '../lib/port-forward-commands';
import { directionLabels, draftPortProblems, PORT_EXAMPLES, type RuleDraft } from './forward-rules';

interface PortFieldProps {
  id: string;
  label: string;
  text: string;
  placeholder: string;
  problem: string | undefined;
  onChange: (text: string) => void;
}

/** A port field holds exactly what will be saved; a text that is no port says so underneath. */
function PortField({ id, label, text, placeholder, problem, onChange }: PortFieldProps) {
  return (
    <Field label={label} htmlFor={id} message={problem}>
      <TextInput
        id={id}
        inputMode="numeric"
        autoComplete="off"
        placeholder={placeholder}
        value={text}
        aria-invalid={problem ? true : undefined}
        aria-describedby={problem ? `${id}-message` : undefined}
        onChange={(event) => onChange(event.target.value)}
      />
    </Field>
  );
}

interface RuleFormProps {
  idPrefix: string;
  draft: RuleDraft;
  editing: boolean;
  /** A save was refused: empty port fields show their problem as well. */
  saveTried: boolean;
  disabled: boolean;
  onChange: (draft: RuleDraft) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

export function RuleForm({ idPrefix, draft, editing, saveTried, disabled, onChange, onSubmit, onCancel }: RuleFormProps) {
  const labels = directionLabels(draft.kind);
  const edit = (patch: Partial<RuleDraft>) => onChange({ ...draft, ...patch });
  const problems = draftPortProblems(draft);
  const problemOf = (field: 'bindPort' | 'targetPort') => (saveTried || draft[field].trim() !== '' ? problems[field] : undefined);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };

  return (
    <form onSubmit={submit} aria-label={editing ? 'Edit rule' : 'Add rule'} className="space-y-3 rounded-lg border border-line bg-surface p-3" data-testid="rule-form">
      <header>
        <h4 className="text-sm font-semibold text-ink">{editing ? 'Edit rule' : 'Add rule'}</h4>
        <p className="mt-0.5 text-xs text-muted">{labels.hint}</p>
      </header>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Name" htmlFor={`${idPrefix}-label`}>
          <TextInput id={`${idPrefix}-label`} placeholder="Postgres" value={draft.label} onChange={(event) => edit({ label: event.target.value })} />
        </Field>
        <Field label="Direction" htmlFor={`${idPrefix}-kind`}>
          <Select id={`${idPrefix}-kind`} value={draft.kind} onChange={(event) => edit({ kind: event.target.value as PortForwardKind })}>
            <option value="local">Local — listen on this computer</option>
            <option value="remote">Remote — listen on the server</option>
            {draft.kind === 'dynamic' && <option value="dynamic">Dynamic — not supported</option>}
          </Select>
        </Field>
        <Field label={labels.bindHost} htmlFor={`${idPrefix}-bind-host`}>
          <TextInput id={`${idPrefix}-bind-host`} value={draft.bindHost} onChange={(event) => edit({ bindHost: event.target.value })} />
        </Field>
        <PortField
          id={`${idPrefix}-bind-port`}
          label={labels.bindPort}
          text={draft.bindPort}
          placeholder={PORT_EXAMPLES.bindPort}
          problem={problemOf('bindPort')}
          onChange={(bindPort) => edit({ bindPort })}
        />
        {draft.kind !== 'dynamic' && (
          <>
            <Field label={labels.targetHost} htmlFor={`${idPrefix}-target-host`}>
              <TextInput id={`${idPrefix}-target-host`} value={draft.targetHost} onChange={(event) => edit({ targetHost: event.target.value })} />
            </Field>
            <PortField
              id={`${idPrefix}-target-port`}
              label={labels.targetPort}
              text={draft.targetPort}
              placeholder={PORT_EXAMPLES.targetPort}
              problem={problemOf('targetPort')}
              onChange={(targetPort) => edit({ targetPort })}
            />
          </>
        )}
      </div>
      <CheckField
        id={`${idPrefix}-enabled`}
        label="Enabled"
        description="Start this tunnel when the host connects"
        checked={draft.enabled}
        onChange={(enabled) => edit({ enabled })}
      />
      <div className="flex justify-end gap-2">
        {editing && (
          <Button variant="ghost" size="sm" onClick={onCancel}>
            Cancel
          </Button>
        )}
        <Button type="submit" size="sm" disabled={disabled}>
          {editing ? 'Save rule' : 'Add forward'}
        </Button>
      </div>
    </form>
  );
}
