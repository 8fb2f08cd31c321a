import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Button } from '../components/ui/button';
import { CheckField, Field, Select, TextInput } from '../components/ui/field';
import type { PortForwardKind } from '../lib/port-forward-commands';
import { directionLabels, portFromField, type RuleDraft } from './forward-rules';

/**
 * A port field that lets the user clear and retype. The draft only ever holds a valid port: a
 * text that is none leaves the port the field held when the typing began.
 */
function PortField({ id, label, value, onChange }: { id: string; label: string; value: number; onChange: (port: number) => void }) {
  const [text, setText] = useState(String(value));
  const before = useRef(value);
  const typing = useRef(false);
  useEffect(() => {
    if (!typing.current) setText(String(value));
  }, [value]);
  return (
    <Field label={label} htmlFor={id}>
      <TextInput
        id={id}
        inputMode="numeric"
        value={text}
        onFocus={() => {
          typing.current = true;
          before.current = value;
        }}
        onChange={(event) => {
          setText(event.target.value);
          onChange(portFromField(event.target.value, before.current));
        }}
        onBlur={() => {
          typing.current = false;
          setText(String(value));
        }}
      />
    </Field>
  );
}

interface RuleFormProps {
  idPrefix: string;
  draft: RuleDraft;
  editing: boolean;
  disabled: boolean;
  onChange: (draft: RuleDraft) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

export function RuleForm({ idPrefix, draft, editing, disabled, onChange, onSubmit, onCancel }: RuleFormProps) {
  const labels = directionLabels(draft.kind);
  const edit = (patch: Partial<RuleDraft>) => onChange({ ...draft, ...patch });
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
        <PortField id={`${idPrefix}-bind-port`} label={labels.bindPort} value={draft.bindPort} onChange={(bindPort) => edit({ bindPort })} />
        {draft.kind !== 'dynamic' && (
          <>
            <Field label={labels.targetHost} htmlFor={`${idPrefix}-target-host`}>
              <TextInput id={`${idPrefix}-target-host`} value={draft.targetHost} onChange={(event) => edit({ targetHost: event.target.value })} />
            </Field>
            <PortField id={`${idPrefix}-target-port`} label={labels.targetPort} value={draft.targetPort} onChange={(targetPort) => edit({ targetPort })} />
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
