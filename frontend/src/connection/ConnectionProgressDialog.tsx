import { Check, Circle, X } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { Spinner } from '../components/ui/spinner';
import { cn } from '../lib/cn';
import { isChallengeWaiting, useConnectionStore } from './connection-store';
import { isProgressFailed, progressPlace, progressSteps, progressTitle, type StepState } from './progress-steps';

function StepMark({ state }: { state: StepState }) {
  if (state === 'done') return <Check className="h-4 w-4 text-success" aria-hidden="true" />;
  if (state === 'failed') return <X className="h-4 w-4 text-danger" aria-hidden="true" />;
  if (state === 'current') return <Spinner className="h-3.5 w-3.5 text-accent" />;
  return <Circle className="h-3 w-3 text-subtle" aria-hidden="true" />;
}

export function ConnectionProgressDialog() {
  const progress = useConnectionStore((state) => state.progress);
  const waiting = useConnectionStore(isChallengeWaiting);
  const close = useConnectionStore((state) => state.closeProgress);
  if (!progress) return null;
  const failed = isProgressFailed(progress);

  return (
    <AppDialog
      open
      onOpenChange={(open) => !open && failed && close()}
      locked={!failed}
      title={progressTitle(progress)}
      description={progressPlace(progress, waiting)}
      size="sm"
      testId="connection-progress"
      footer={
        failed ? (
          <Button variant="secondary" onClick={close}>
            Close
          </Button>
        ) : undefined
      }
    >
      <ol className="space-y-2.5" aria-label="Connection steps">
        {progressSteps(progress, waiting).map((step) => (
          <li key={step.id} data-state={step.state} className="flex items-center gap-3 text-sm">
            <span className="flex h-5 w-5 items-center justify-center">
              <StepMark state={step.state} />
            </span>
            <span
              className={cn(
                step.state === 'pending' && 'text-subtle',
                step.state === 'current' && 'font-medium text-ink',
                step.state === 'done' && 'text-muted',
                step.state === 'failed' && 'font-medium text-danger',
              )}
            >
              {step.label}
            </span>
          </li>
        ))}
      </ol>
      {progress.error && (
        <p role="alert" className="mt-4 rounded-md border border-danger/40 bg-danger/10 px-3 py-2 text-xs leading-5 text-danger">
          {progress.error}
        </p>
      )}
    </AppDialog>
  );
}
