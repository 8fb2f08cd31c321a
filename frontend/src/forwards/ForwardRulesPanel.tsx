import { useEffect, useState } from 'react';
import { Pencil, Trash2 } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Field, Select } from '../components/ui/field';
import { sortHosts } from '../hosts/host-sections';
import { useHostStore } from '../hosts/host-store';
import { messageOf } from '../lib/command-error';
import type { PortForwardRule } from '../lib/port-forward-commands';
import { useViewStateStore } from '../stores/view-state-store';
import { hostChoiceLabel } from './forward-rules';
import { useForwardsStore } from './forwards-store';
import { RuleForm } from './RuleForm';
import { RuleHeading } from './RuleHeading';
import { useRuleEditor } from './use-rule-editor';

const NO_RULES: PortForwardRule[] = [];

/** The settings dialog's editor of saved rules: no live tunnels here. */
export function ForwardRulesPanel() {
  const hosts = useHostStore((state) => state.hosts);
  const activeHostId = useViewStateStore((state) => state.activeHostId);
  const sorted = sortHosts(hosts, 'alphabetical');
  const [hostId, setHostId] = useState<string>(() => (hosts.some((h) => h.id === activeHostId) ? activeHostId! : (sorted[0]?.id ?? '')));
  const rules = useForwardsStore((state) => state.rulesByHost[hostId] ?? NO_RULES);
  const { draft, setDraft, saveTried, editingId, editRule, resetForm, busy, message, setMessage, fail, saveDraft, removeRule, focusAnchor } = useRuleEditor();

  useEffect(() => {
    if (!hostId) return;
    useForwardsStore
      .getState()
      .loadRules(hostId)
      .catch((error: unknown) => fail(messageOf(error, 'Could not load port forwards.')));
  }, [hostId]);

  const save = () =>
    saveDraft(hostId, null, 'Select a host and enter a name.', (outcome) =>
      outcome === 'created'
        ? 'Port forward rule saved. It starts when this host connects.'
        : 'Rule saved. Restart the tunnel from the connected Port forwards tab to use the new ports.',
    );

  return (
    <section ref={focusAnchor} aria-label="Port forwards" className="space-y-3 border-t border-line pt-4" data-testid="forward-rules-panel" data-focus-home="">
      <header>
        <h4 className="text-sm font-semibold text-ink">Port forwards</h4>
        <p className="mt-0.5 text-xs text-muted">
          Save a tunnel for a host. Enabled rules start when that SSH session connects. Start, stop, and watch them from{' '}
          <strong>Port forwards</strong> on the connected session.
        </p>
      </header>
      <Field label="Host" htmlFor="forward-rules-host">
        <Select
          id="forward-rules-host"
          value={hostId}
          onChange={(event) => {
            setHostId(event.target.value);
            resetForm();
            setMessage(null);
          }}
        >
          {sorted.length === 0 ? (
            <option value="">No hosts saved</option>
          ) : (
            sorted.map((host) => (
              <option key={host.id} value={host.id}>
                {hostChoiceLabel(host)}
              </option>
            ))
          )}
        </Select>
      </Field>
      {rules.length > 0 && (
        <ul className="divide-y divide-line rounded-lg border border-line">
          {rules.map((rule) => (
            <li key={rule.id} className="flex items-center gap-2 px-3 py-2 text-sm">
              <RuleHeading rule={rule} />
              <Button
                variant="ghost"
                size="sm"
                disabled={busy}
                onClick={() => editRule(rule)}
              >
                <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
                Edit
              </Button>
              <Button
                variant="danger-ghost"
                size="icon-sm"
                aria-label={`Delete ${rule.label}`}
                disabled={busy}
                onClick={() => void removeRule(rule)}
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
              </Button>
            </li>
          ))}
        </ul>
      )}
      <RuleForm idPrefix="settings-forward" draft={draft} editing={editingId !== null} saveTried={saveTried} disabled={busy || !hostId} onChange={setDraft} onSubmit={save} onCancel={resetForm} />
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? 'text-xs text-danger' : 'text-xs text-success'}>
          {message.text}
        </p>
      )}
    </section>
  );
}
