import { useCallback, useEffect, type RefObject } from 'react';
import { Pencil, Play, RefreshCw, Square, Trash2, Zap } from 'lucide-react';
import { Button } from '../components/ui/button';
import { messageOf } from '../lib/command-error';
import type { PortForwardRule } from '../lib/port-forward-commands';
import { useSessionStore } from '../sessions/session-store';
import { isListening, ruleSummary, ruleTunnelText, tunnelOf, withError } from './forward-rules';
import { useForwardsStore } from './forwards-store';
import { RuleForm } from './RuleForm';
import { RuleHeading } from './RuleHeading';
import { useRuleEditor } from './use-rule-editor';
import { Checkbox } from '../components/ui/field';

const POLL_MS = 3000;
const NO_RULES: PortForwardRule[] = [];

export const NAME_REQUIRED_MESSAGE = 'Enter a name for this tunnel.';

/** The forwards tab of a host: its saved rules and, on a connected session, their live tunnels. */
export function ForwardsView({ hostId, linkedSessionId }: { hostId: string | null; linkedSessionId: string | null }) {
  const store = useForwardsStore.getState();
  const rules = useForwardsStore((state) => (hostId ? (state.rulesByHost[hostId] ?? NO_RULES) : NO_RULES));
  const linkedStatus = useSessionStore((state) => (linkedSessionId ? state.sessions[linkedSessionId]?.status : undefined));
  const live = linkedSessionId !== null && linkedStatus === 'connected';
  const liveSession = live ? linkedSessionId : null;
  // What was read of a session that is no longer connected says nothing about now.
  const tunnels = useForwardsStore((state) => (liveSession ? state.tunnelsBySession[liveSession] : undefined)) ?? [];

  const { draft, setDraft, saveTried, editingId, editRule, resetForm, busy, message, run, fail, saveDraft, removeRule, focusAnchor } = useRuleEditor();

  const reload = useCallback(async () => {
    if (!hostId) return;
    try {
      await useForwardsStore.getState().loadRules(hostId);
    } catch (error) {
      fail(messageOf(error, 'Could not load port forwards.'));
    }
    if (liveSession) await useForwardsStore.getState().loadTunnels(liveSession);
  }, [hostId, liveSession]);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    if (!liveSession) return;
    const timer = setInterval(() => void useForwardsStore.getState().loadTunnels(liveSession), POLL_MS);
    return () => clearInterval(timer);
  }, [liveSession]);

  const save = () =>
    saveDraft(hostId, liveSession, NAME_REQUIRED_MESSAGE, (outcome) => {
      if (outcome === 'restarted') return 'Rule saved and the live tunnel was restarted.';
      return outcome === 'updated' ? 'Rule saved.' : 'Port forward rule saved.';
    });

  return (
    <div ref={focusAnchor as RefObject<HTMLDivElement>} className="mx-auto max-w-4xl space-y-4 p-4" data-testid="forwards-view" data-focus-home='section[aria-label="Saved rules"]'>
      <div className="flex flex-wrap items-center gap-2">
        <p className="min-w-0 flex-1 text-xs text-muted" data-testid="forwards-live-hint">
          {live
            ? null
            : linkedSessionId
              ? 'Linked SSH session is not connected. Reconnect the terminal tab to manage live tunnels.'
              : 'Open this panel from a connected SSH tab to start, stop, and monitor live tunnels. Enabled rules auto-start when you connect.'}
        </p>
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => void run(async () => (await reload(), null), 'Could not load port forwards.')}>
          <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
          Refresh
        </Button>
        {liveSession && (
          <Button
            variant="secondary"
            size="sm"
            disabled={busy}
            onClick={() => void run(async () => (await store.apply(liveSession), 'Applied enabled forwards for this session.'), 'Could not apply forwards.')}
          >
            <Zap className="h-3.5 w-3.5" aria-hidden="true" />
            Apply enabled
          </Button>
        )}
      </div>
      {message && (
        <p role={message.error ? 'alert' : 'status'} className={message.error ? 'rounded-md bg-danger/10 px-2 py-1 text-xs text-danger' : 'text-xs text-success'} data-testid="forwards-message">
          {message.text}
        </p>
      )}

      {liveSession && tunnels.length > 0 && (
        <section aria-label="Active tunnels" className="space-y-2">
          <h3 className="text-sm font-semibold text-ink">Active tunnels</h3>
          <ul className="divide-y divide-line rounded-lg border border-line bg-surface">
            {tunnels.map((tunnel) => (
              <li key={tunnel.forwardId} className="flex items-center gap-3 px-3 py-2 text-sm" data-testid="tunnel-row">
                <span className="font-medium text-ink">{tunnel.label}</span>
                <span className="min-w-0 flex-1 truncate text-xs text-muted">{ruleSummary(tunnel)}</span>
                <span className="text-xs text-subtle">{withError(tunnel.status, tunnel.error)}</span>
                <Button
                  variant="ghost"
                  size="sm"
                  disabled={busy}
                  onClick={() => void run(async () => (await store.stop(liveSession, tunnel.forwardId), 'Tunnel stopped.'), 'Could not stop tunnel.')}
                >
                  Stop
                </Button>
              </li>
            ))}
          </ul>
        </section>
      )}

      <section aria-label="Saved rules" className="space-y-2">
        <h3 className="text-sm font-semibold text-ink">Saved rules</h3>
        {rules.length === 0 ? (
          <p className="text-xs text-muted">No saved rules for this host yet.</p>
        ) : (
          <ul className="divide-y divide-line rounded-lg border border-line bg-surface">
            {rules.map((rule) => {
              const tunnel = tunnelOf(rule, tunnels);
              const tunnelText = ruleTunnelText(tunnel, live);
              return (
                <li key={rule.id} className="flex flex-wrap items-center gap-3 px-3 py-2 text-sm" data-testid="rule-row">
                  <RuleHeading rule={rule} />
                  {tunnelText && (
                    <span className="text-xs text-subtle" data-testid="rule-tunnel-status">
                      {tunnelText}
                    </span>
                  )}
                  <label className="flex items-center gap-1.5 text-xs text-muted" title="Auto-start on connect">
                    <Checkbox
                      checked={rule.enabled}
                      disabled={busy}
                      onChange={(event) => {
                        const enabled = event.target.checked;
                        void run(async () => (await store.setEnabled(rule, enabled), null), 'Could not update port forward.');
                      }}
                    />
                    Enabled
                  </label>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-label={`Edit ${rule.label}`}
                    disabled={busy}
                    onClick={() => editRule(rule)}
                  >
                    <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
                  </Button>
                  {liveSession &&
                    (isListening(tunnel?.status) ? (
                      <Button
                        variant="secondary"
                        size="sm"
                        disabled={busy}
                        onClick={() => void run(async () => (await store.stop(liveSession, rule.id), 'Tunnel stopped.'), 'Could not stop tunnel.')}
                      >
                        <Square className="h-3.5 w-3.5" aria-hidden="true" />
                        Stop
                      </Button>
                    ) : (
                      <Button
                        variant="secondary"
                        size="sm"
                        disabled={busy || rule.kind === 'dynamic'}
                        title={rule.kind === 'dynamic' ? 'Dynamic SOCKS is not supported' : undefined}
                        onClick={() => void run(() => store.start(liveSession, rule.id), 'Could not start tunnel.')}
                      >
                        <Play className="h-3.5 w-3.5" aria-hidden="true" />
                        Start
                      </Button>
                    ))}
                  <Button variant="danger-ghost" size="sm" aria-label={`Delete ${rule.label}`} disabled={busy} onClick={() => void removeRule(rule)}>
                    <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <RuleForm
        idPrefix="forward"
        draft={draft}
        editing={editingId !== null}
        saveTried={saveTried}
        disabled={busy || !hostId}
        onChange={setDraft}
        onSubmit={save}
        onCancel={resetForm}
      />
    </div>
  );
}
