import { useState } from 'react';
import { Button } from '../components/ui/button';
import { TextArea } from '../components/ui/field';
import { useFocusCatch } from '../frame/focus-return';
import { cn } from '../lib/cn';
import { useAssistantStore } from './assistant-store';
import { cancelPlanConfirmation, decidePlan, type CardOutcome } from './plan-actions';
import { approveButton, decidedLine, isMcpPlan, multiHostLine, planText, riskLabel, stepLine, targetLine, type PlanCard } from './plan-rules';
import { visibleCommandText, visibleMessageText } from './visible-text';

const RISK_STYLES = {
  destructive: 'bg-danger/15 text-danger',
  medium: 'bg-warning/15 text-warning',
  low: 'bg-success/15 text-success',
} as const;

function copyText(text: string): void {
  void navigator.clipboard?.writeText(text).catch(() => undefined);
}

function CommandText({ text }: { text: string }) {
  return (
    <pre className="whitespace-pre-wrap break-all rounded-md border border-line bg-canvas px-2.5 py-2 font-mono text-xs leading-5 text-ink" data-testid="plan-command">
      {visibleCommandText(text)}
    </pre>
  );
}

/** One proposed command or tool call; nothing runs until the user decides here. */
export function PlanCardView({ plan }: { plan: PlanCard }) {
  const busyId = useAssistantStore((state) => state.planActionBusyId);
  const confirmation = useAssistantStore((state) => state.planConfirmation);
  const [editing, setEditing] = useState(false);
  const [edited, setEdited] = useState(() => planText(plan));
  const mcp = isMcpPlan(plan);
  const risk = riskLabel(plan.action.risk);
  const busy = busyId === plan.id;
  // A decision takes the card's buttons along; the keyboard stays on the card.
  const focus = useFocusCatch<HTMLElement>(!busy);
  const approve = approveButton(plan, busy, editing);
  const text = editing ? edited : planText(plan);
  const confirming = confirmation?.planId === plan.id ? confirmation : null;
  const step = stepLine(plan);
  const hosts = multiHostLine(plan);

  const decide = (outcome: CardOutcome, value = text) => {
    if (outcome === 'copied') copyText(value);
    void decidePlan(plan.id, outcome, value).then(() => {
      if (useAssistantStore.getState().planConfirmation?.planId !== plan.id && outcome !== 'copied') setEditing(false);
      focus.arm();
    });
  };

  return (
    <section ref={focus.anchor} tabIndex={-1} className="mt-2 rounded-lg border border-line bg-surface p-3 focus:outline-none" data-testid="plan-card" data-focus-home="" aria-label={visibleMessageText(plan.title)}>
      <header className="flex flex-wrap items-center gap-2">
        <h4 className="min-w-0 flex-1 truncate text-sm font-semibold text-ink">{visibleMessageText(plan.title)}</h4>
        <span className={cn('rounded px-1.5 py-0.5 text-2xs font-semibold uppercase tracking-wide', RISK_STYLES[risk])} data-testid="plan-risk">
          {risk} risk
        </span>
      </header>
      {step && <p className="mt-1 text-2xs text-muted">{step}</p>}
      <p className="mt-1 text-2xs text-muted">{visibleMessageText(targetLine(plan))}</p>
      {hosts && <p className="mt-1 text-2xs text-muted">{visibleMessageText(hosts)}</p>}
      {plan.action.reasons.length > 0 && (
        <ul className="mt-1.5 list-disc pl-4 text-xs text-muted">
          {plan.action.reasons.map((reason) => (
            <li key={reason}>{visibleMessageText(reason)}</li>
          ))}
        </ul>
      )}

      {plan.decision ? (
        <div className="mt-2 space-y-2">
          <p className={cn('text-xs font-medium', plan.decision === 'rejected' ? 'text-muted' : 'text-success')}>{decidedLine(plan)}</p>
          <CommandText text={plan.resolvedCommand ?? planText(plan)} />
          <Button variant="secondary" size="sm" onClick={() => copyText(plan.resolvedCommand ?? planText(plan))}>
            {mcp ? 'Copy arguments' : 'Copy command'}
          </Button>
        </div>
      ) : (
        <div className="mt-2 space-y-2">
          {editing ? (
            <TextArea
              aria-label={mcp ? 'Edit MCP arguments' : 'Edit command'}
              rows={mcp ? 4 : 2}
              value={edited}
              spellCheck={false}
              className="font-mono text-xs"
              onChange={(event) => setEdited(event.target.value)}
            />
          ) : (
            <CommandText text={text} />
          )}
          {confirming ? (
            <div role="alert" className="space-y-2 rounded-md border border-danger/40 bg-danger/10 p-2 text-xs text-danger">
              <p>{confirming.reason}</p>
              <CommandText text={confirming.text} />
              <div className="flex flex-wrap gap-2">
                <Button variant="danger" size="sm" disabled={busy} onClick={() => decide('edited', confirming.text)}>
                  Approve edited command
                </Button>
                <Button variant="secondary" size="sm" onClick={cancelPlanConfirmation}>
                  Keep editing
                </Button>
              </div>
            </div>
          ) : (
            <div className="flex flex-wrap gap-2">
              <Button variant="secondary" size="sm" disabled={busyId !== null} onClick={() => decide('rejected', planText(plan))}>
                Reject
              </Button>
              <Button variant="secondary" size="sm" onClick={() => decide('copied')}>
                Copy
              </Button>
              {editing ? (
                <Button variant="secondary" size="sm" disabled={busyId !== null} onClick={() => decide('edited')}>
                  Save edit
                </Button>
              ) : (
                <Button variant="secondary" size="sm" disabled={busyId !== null} onClick={() => setEditing(true)}>
                  Edit
                </Button>
              )}
              <Button
                size="sm"
                title={approve.hint}
                disabled={approve.disabled || busyId !== null}
                onClick={() => decide(editing ? 'edited' : 'approved')}
              >
                {approve.label}
              </Button>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
