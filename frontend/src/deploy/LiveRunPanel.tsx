import { useEffect, useMemo, useState } from 'react';
import { CheckCircle2, Circle, CircleSlash, Loader2, XCircle } from 'lucide-react';
import { Button } from '../components/ui/button';
import { AlertLine } from '../components/ui/field';
import { messageOf } from '../lib/command-error';
import { cn } from '../lib/cn';
import { deployRunCancel, type DeployRun, type DeployStepResult } from './deploy-commands';
import {
  durationText,
  isActiveOutcome,
  localTime,
  outcomeLabel,
  runProgressText,
  runStatusText,
  shortRevision,
  stepKindLabel,
  stepPill,
  stepStatusLabel,
  targetLabel,
} from './deploy-labels';
import { DEPLOY_FAILED_MESSAGE, Pill } from './deploy-parts';
import { useDeployRunStore } from './run-store';
import { StepOutputList } from './StepOutputList';

/** Redraws every half second while `ticking`, for live elapsed times. */
function useNow(ticking: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [ticking]);
  return now;
}

function StatusIcon({ status }: { status: string }) {
  const shared = 'h-4 w-4 shrink-0';
  if (status === 'success') return <CheckCircle2 className={cn(shared, 'text-success')} aria-hidden="true" />;
  if (status === 'failed') return <XCircle className={cn(shared, 'text-danger')} aria-hidden="true" />;
  if (status === 'running') return <Loader2 className={cn(shared, 'animate-spin text-accent')} aria-hidden="true" />;
  if (status === 'cancelled' || status === 'skipped' || status === 'rejected') return <CircleSlash className={cn(shared, 'text-subtle')} aria-hidden="true" />;
  return <Circle className={cn(shared, 'text-subtle')} aria-hidden="true" />;
}

type StepShape = Pick<DeployStepResult, 'id' | 'summary' | 'kind' | 'target' | 'risk' | 'status' | 'durationMs'>;

/** One step of a plan or of a finished run. */
export function StepRow({ step, command }: { step: StepShape; command: string }) {
  return (
    <li className="flex items-start gap-3 rounded-md border border-line px-3 py-2" data-testid="deploy-step">
      <StatusIcon status={step.status} />
      <div className="min-w-0 flex-1">
        <p className="text-sm text-ink">{step.summary}</p>
        <code className="block truncate text-xs text-muted" title={command}>
          {command}
        </code>
        <div className="mt-1 flex flex-wrap gap-1">
          <Pill>{targetLabel(step.target)}</Pill>
          <Pill tone={step.risk === 'destructive' ? 'bad' : step.risk === 'execute' ? 'warn' : 'plain'}>{step.risk}</Pill>
          <Pill>{stepKindLabel(step.kind)}</Pill>
        </div>
      </div>
      <Pill>{stepPill(step)}</Pill>
      {step.durationMs !== null && <span className="text-xs text-subtle">{(step.durationMs / 1000).toFixed(1)}s</span>}
    </li>
  );
}

const SEGMENT_TONES: Record<string, string> = {
  success: 'bg-success',
  failed: 'bg-danger',
  running: 'bg-accent animate-pulse',
};

/** The run the core is executing (or has just finished), with its steps' streamed output. */
export function LiveRunPanel({ run, onCleared }: { run: DeployRun; onCleared: () => void }) {
  const output = useDeployRunStore((state) => state.output);
  const active = isActiveOutcome(run.outcome);
  const now = useNow(active);
  const [error, setError] = useState<string | null>(null);
  // Asked for until the run ends: the core stops the running step and reports the end.
  const [cancelling, setCancelling] = useState(false);
  const end = run.finishedAt ? run.finishedAt * 1000 : active ? now : Date.now();

  const cancel = async () => {
    setCancelling(true);
    try {
      await deployRunCancel(run.id);
    } catch (failure) {
      setError(messageOf(failure, DEPLOY_FAILED_MESSAGE));
      setCancelling(false);
    }
  };

  return (
    <section aria-label="Live run" className="space-y-3 rounded-lg border border-line bg-surface p-3" data-testid="deploy-live-run">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-semibold text-ink">Run {run.id.slice(0, 8)}</h3>
        <span className="text-sm text-muted">
          {outcomeLabel(run.outcome)}
          {run.liveRevisionAfter && ` · live ${shortRevision(run.liveRevisionAfter)}`}
        </span>
        <span className="text-xs text-subtle">
          Started {localTime(run.startedAt)}
          {run.finishedAt && ` · finished ${localTime(run.finishedAt)}`}
        </span>
        <span className="ml-auto" data-testid="deploy-run-status">
          <Pill tone={run.outcome === 'success' ? 'good' : run.outcome === 'failed' ? 'bad' : run.outcome === 'cancelled' ? 'warn' : 'plain'}>
            {active && cancelling ? 'Cancelling…' : runStatusText(run)}
          </Pill>
        </span>
        <span className="font-mono text-xs text-subtle">{durationText(end - run.startedAt * 1000)}</span>
        {active && (
          <Button variant="secondary" size="sm" disabled={cancelling} onClick={() => void cancel()}>
            {cancelling ? 'Cancelling…' : 'Cancel'}
          </Button>
        )}
      </div>
      {error && <AlertLine>{error}</AlertLine>}
      <div>
        <div className="flex h-1.5 gap-0.5 overflow-hidden rounded-full" aria-hidden="true">
          {run.steps.map((step, i) => (
            <span key={step.id} title={`Step ${i + 1} — ${step.status}`} className={cn('flex-1', SEGMENT_TONES[step.status] ?? 'bg-raised')} />
          ))}
        </div>
        <p className="mt-1 text-xs text-subtle" data-testid="deploy-run-progress">
          {runProgressText(run)}
        </p>
      </div>
      <ol className="space-y-2">
        {run.steps.map((step, i) => (
          <LiveStep key={step.id} index={i} step={step} collected={output[step.id]} now={now} />
        ))}
      </ol>
      {!active && (
        <Button variant="secondary" size="sm" onClick={onCleared}>
          Build new plan
        </Button>
      )}
    </section>
  );
}

function LiveStep({ index, step, collected, now }: { index: number; step: DeployStepResult; collected: { stdout: string; stderr: string } | undefined; now: number }) {
  const running = step.status === 'running';
  const [open, setOpen] = useState(running || step.status === 'failed');
  useEffect(() => {
    if (running || step.status === 'failed') setOpen(true);
  }, [running, step.status]);
  const stdout = step.stdout || collected?.stdout || '';
  const stderr = step.stderr || collected?.stderr || '';
  const streaming = running && !step.stdout && !step.stderr && Boolean(collected?.stdout || collected?.stderr);
  const text = useMemo(() => (stdout && stderr ? `${stdout}\n${stderr}` : stdout || stderr), [stdout, stderr]);
  const elapsed = step.durationMs ?? (running && step.startedAt ? now - step.startedAt * 1000 : null);

  return (
    <li className="rounded-md border border-line" data-testid="deploy-run-step">
      <div className="flex flex-wrap items-center gap-2 px-3 py-2">
        <span className="w-5 text-xs text-subtle">{index + 1}</span>
        <StatusIcon status={step.status} />
        <span className="min-w-0 flex-1 basis-40 break-words text-sm text-ink">{step.summary}</span>
        <Pill>{targetLabel(step.target)}</Pill>
        <Pill>{step.risk}</Pill>
        <Pill>{stepKindLabel(step.kind)}</Pill>
        <Pill>{running ? 'running' : stepStatusLabel(step.status)}</Pill>
        {step.exitCode !== null && <span className="font-mono text-xs text-subtle">exit {step.exitCode}</span>}
        {elapsed !== null && <span className="font-mono text-xs text-subtle">{durationText(elapsed)}</span>}
      </div>
      <div className="border-t border-line">
        <button type="button" aria-expanded={open} onClick={() => setOpen((now) => !now)} className="w-full px-3 py-1.5 text-left text-xs font-medium text-muted">
          {running ? 'Live output' : 'Command + output'}
        </button>
        {open && (
          <div className="space-y-2 px-3 pb-3 text-xs">
            <p className="text-subtle">command</p>
            <code className="block whitespace-pre-wrap break-all rounded bg-canvas p-2 font-mono text-ink">{step.command}</code>
            {step.errorMessage && (
              <>
                <p className="text-subtle">error</p>
                <p className="rounded bg-danger/10 p-2 text-danger">{step.errorMessage}</p>
              </>
            )}
            <p className="text-subtle">
              output {step.truncated && '· truncated'}
              {streaming && ' · live'}
            </p>
            {text ? (
              <StepOutputList text={text} follow={running} />
            ) : (
              <p className="rounded bg-canvas p-2 font-mono text-muted" data-testid="deploy-step-output">
                {running ? '… waiting for output' : '(no output captured)'}
              </p>
            )}
          </div>
        )}
      </div>
    </li>
  );
}
