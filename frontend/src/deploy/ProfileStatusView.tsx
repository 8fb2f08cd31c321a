import { useCallback, useEffect, useRef, useState } from 'react';
import { ArrowLeft, Pencil, RefreshCw } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Collapsible } from '../components/ui/collapsible';
import { AlertLine } from '../components/ui/field';
import { Spinner } from '../components/ui/spinner';
import { messageOf } from '../lib/command-error';
import { downloadText } from '../lib/download';
import {
  deployAuditExport,
  deployDiff,
  deployPlanBuild,
  deployRollbackPreview,
  deployRollbackStart,
  deployRunList,
  deployRunStart,
  deployStatus,
  type DeployPlan,
  type DeployProfile,
  type DeployRun,
  type DeployStatus,
  type RollbackPreview,
} from './deploy-commands';
import {
  diffSummary,
  isActiveOutcome,
  isFinalOutcome,
  lastLiveRevision,
  localTime,
  outcomeLabel,
  parseCommits,
  plannedCommandText,
  runKindLabel,
  statusCards,
  stepCountText,
  trustLine,
} from './deploy-labels';
import { DeployAskBlock } from './DeployAskBlock';
import { unusedBuildCommandNote } from './profile-form';
import { useFocusCatch } from '../frame/focus-return';
import { useSessionStore } from '../sessions/session-store';
import { DEPLOY_FAILED_MESSAGE, Pill } from './deploy-parts';
import { LiveRunPanel, StepRow } from './LiveRunPanel';
import { useDeployRunStore } from './run-store';

/** How long a run that succeeded stays on screen after its last update. */
export const SUCCESS_LINGER_MS = 2500;

interface ProfileStatusViewProps {
  profile: DeployProfile;
  hostLabel: string;
  onBack: () => void;
  onEdit: () => void;
}

export function ProfileStatusView({ profile, hostLabel, onBack, onEdit }: ProfileStatusViewProps) {
  const storedRun = useDeployRunStore((state) => state.run);
  const [status, setStatus] = useState<DeployStatus | null>(null);
  const [diff, setDiff] = useState('');
  const [plan, setPlan] = useState<DeployPlan | null>(null);
  const [building, setBuilding] = useState(false);
  const [starting, setStarting] = useState(false);
  const [rollback, setRollback] = useState<RollbackPreview | null>(null);
  const [rollbackBusy, setRollbackBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = storedRun?.profileId === profile.id ? storedRun : null;
  const active = run !== null && isActiveOutcome(run.outcome);
  const production = profile.environment === 'production';
  const dirty = status?.local.dirty ?? false;
  const fail = (failure: unknown) => setError(messageOf(failure, DEPLOY_FAILED_MESSAGE));

  const history = useHistory(profile.id);
  // Approving takes the plan's buttons along, and the run's end takes Cancel and then the whole
  // run: each time the keyboard goes to the live run, or to the view once the run has gone.
  const focus = useFocusCatch<HTMLDivElement>(!starting && !rollbackBusy);

  // Refreshes overlap (a run ends as the host connects); only the newest one's answer is shown.
  const refreshes = useRef(0);
  const refreshStatus = useCallback(async () => {
    setError(null);
    const ticket = ++refreshes.current;
    const [statusResult, diffResult] = await Promise.allSettled([deployStatus(profile.id), deployDiff(profile.id)]);
    if (ticket !== refreshes.current) return;
    setDiff(diffResult.status === 'fulfilled' ? diffResult.value : '');
    if (statusResult.status === 'fulfilled') setStatus(statusResult.value);
    else fail(statusResult.reason);
  }, [profile.id]);

  useEffect(() => {
    setPlan(null);
    setRollback(null);
    setStatus(null);
    void refreshStatus();
  }, [refreshStatus]);

  // The live revision can be read once the host's session is up.
  const hostConnected = useSessionStore((state) =>
    Object.values(state.sessions).some((session) => session.hostId === profile.hostId && session.status === 'connected'),
  );
  const wasConnected = useRef(hostConnected);
  useEffect(() => {
    if (hostConnected && !wasConnected.current) void refreshStatus();
    wasConnected.current = hostConnected;
  }, [hostConnected, refreshStatus]);

  // A finished run brings the history up to date; a successful one leaves the screen shortly after.
  const runId = run?.id;
  const outcome = run?.outcome;
  useEffect(() => focus.arm(), [runId, outcome, focus.arm]);
  useEffect(() => {
    if (!runId || !outcome || !isFinalOutcome(outcome)) return;
    void history.reload();
    void refreshStatus();
    if (outcome !== 'success') return;
    const timer = setTimeout(() => {
      if (useDeployRunStore.getState().run?.id !== runId) return;
      useDeployRunStore.getState().clear();
      setPlan(null);
      setRollback(null);
    }, SUCCESS_LINGER_MS);
    return () => clearTimeout(timer);
  }, [runId, outcome]); // eslint-disable-line react-hooks/exhaustive-deps

  const buildPlan = async () => {
    setBuilding(true);
    setError(null);
    try {
      setPlan(await deployPlanBuild(profile.id));
    } catch (failure) {
      fail(failure);
    } finally {
      setBuilding(false);
    }
  };

  const approveAndRun = async () => {
    if (!plan) return;
    setStarting(true);
    setError(null);
    try {
      useDeployRunStore.getState().start(await deployRunStart(profile.id, plan));
      setPlan(null);
      void history.reload();
    } catch (failure) {
      fail(failure);
    } finally {
      setStarting(false);
      focus.arm();
    }
  };

  const previewRollback = async () => {
    setRollbackBusy(true);
    setError(null);
    try {
      const preview = await deployRollbackPreview(profile.id);
      if (!preview.plan) {
        setRollback(null);
        setError('No previous successful deploy to roll back to.');
      } else setRollback(preview);
    } catch (failure) {
      fail(failure);
    } finally {
      setRollbackBusy(false);
    }
  };

  const startRollback = async () => {
    setRollbackBusy(true);
    setError(null);
    try {
      useDeployRunStore.getState().start(await deployRollbackStart(profile.id));
      setRollback(null);
      void history.reload();
    } catch (failure) {
      fail(failure);
    } finally {
      setRollbackBusy(false);
      focus.arm();
    }
  };

  const clearRun = () => {
    useDeployRunStore.getState().clear();
    setPlan(null);
    setRollback(null);
  };

  const cards = statusCards(status, lastLiveRevision(run?.outcome === 'success' ? [run, ...history.runs] : history.runs, profile.lastRemoteRevision));
  const commits = parseCommits(status?.local.log ?? []);
  const local = status?.local;

  return (
    <div ref={focus.anchor} className="space-y-4" data-testid="deploy-status" data-focus-home={'[data-testid="deploy-live-run"]'}>
      <div className="flex flex-wrap items-center gap-2 rounded-lg border border-line bg-surface px-3 py-2">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft className="h-3.5 w-3.5" aria-hidden="true" />
          Back to profiles
        </Button>
        <span className="min-w-0 flex-1 truncate font-mono text-xs text-muted" title={`${profile.localPath} → ${hostLabel} · ${profile.remotePath}`}>
          {profile.localPath} → {hostLabel} · {profile.remotePath}
        </span>
        {local?.branch && <Pill>{local.branch}</Pill>}
        {status && (dirty ? <Pill tone="warn" title="Uncommitted changes">dirty</Pill> : <Pill tone="good" title="Working tree clean">clean</Pill>)}
        <Pill>{profile.environment}</Pill>
        <Button variant="secondary" size="sm" onClick={() => void refreshStatus()}>
          <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
          Refresh status
        </Button>
        <Button variant="secondary" size="sm" onClick={onEdit}>
          <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
          Edit
        </Button>
      </div>
      {error && <AlertLine>{error}</AlertLine>}

      <div className="grid grid-cols-3 gap-3">
        <Card title="local HEAD" value={cards.local.value} detail={cards.local.detail} />
        <Card title="live revision" value={cards.live.value} detail={cards.live.detail} testId="deploy-live-revision" />
        <Card title="drift" value={cards.drift.value} detail={cards.drift.detail} testId="deploy-drift" />
      </div>

      <section aria-label="Recent commits" className="rounded-lg border border-line bg-surface p-3">
        <h3 className="mb-2 text-xs font-semibold uppercase tracking-wide text-subtle">Recent commits</h3>
        {commits.length === 0 ? (
          <p className="text-sm text-muted">No commits in the working tree yet.</p>
        ) : (
          <ul className="space-y-1">
            {commits.map((commit) => (
              <li key={commit.hash} className="flex gap-3 text-sm">
                <span className="min-w-0 flex-1 truncate text-ink">{commit.subject || '(no subject)'}</span>
                <code className="text-xs text-subtle">{commit.hash.slice(0, 7)}</code>
              </li>
            ))}
          </ul>
        )}
      </section>

      {run ? (
        <LiveRunPanel run={run} onCleared={clearRun} />
      ) : (
        <>
          <section aria-label="Plan" className="space-y-3 rounded-lg border border-line bg-surface p-3" data-testid="deploy-plan">
            <div className="flex flex-wrap items-center gap-2">
              <h3 className="mr-auto text-sm font-semibold text-ink">Plan · deploy {hostLabel}</h3>
              {production ? (
                <Pill tone="warn" title="Production: step-by-step approval required">step-by-step</Pill>
              ) : (
                <Pill title="Staging / dev: full plan approval">batch approve</Pill>
              )}
              <Button variant="secondary" size="sm" disabled={building || active || dirty} onClick={() => void buildPlan()}>
                {plan ? 'Rebuild plan' : 'Build plan'}
              </Button>
              {plan && (
                <Button size="sm" disabled={starting} title={dirty ? 'Working tree is dirty — commit first' : 'Approve & run'} onClick={() => void approveAndRun()}>
                  Approve &amp; Run
                </Button>
              )}
            </div>
            {building ? (
              <p className="flex items-center gap-2 text-sm text-muted">
                <Spinner />
                Building plan…
              </p>
            ) : !plan ? (
              <p className="text-sm text-muted">
                No plan yet. Click <strong>Build plan</strong> to preview sync steps.
              </p>
            ) : plan.steps.length === 0 ? (
              <p className="text-sm text-muted">No steps for this configuration. Adjust build / restart fields in Edit.</p>
            ) : (
              <ol className="space-y-2">
                {plan.steps.map((step) => (
                  <StepRow key={step.id} step={{ ...step, status: 'pending', durationMs: null }} command={plannedCommandText(step)} />
                ))}
              </ol>
            )}
            {plan && unusedBuildCommandNote(profile) && (
              <p className="text-xs text-warning" data-testid="deploy-plan-note">
                {unusedBuildCommandNote(profile)}
              </p>
            )}
          </section>
          {profile.syncStrategy === 'git_push' && (
            <section aria-label="Rollback" className="space-y-3 rounded-lg border border-line bg-surface p-3">
              <div className="flex flex-wrap items-center gap-2">
                <h3 className="mr-auto text-sm font-semibold text-ink">Rollback</h3>
                {production && <Pill tone="warn">step-by-step</Pill>}
                <Button variant="secondary" size="sm" disabled={rollbackBusy} onClick={() => void previewRollback()}>
                  {rollback ? 'Rebuild' : 'Preview'}
                </Button>
                {rollback?.plan && (
                  <Button variant="danger" size="sm" disabled={rollbackBusy} onClick={() => void startRollback()}>
                    Approve rollback
                  </Button>
                )}
              </div>
              {rollback?.previousLiveRevision && (
                <p className="text-sm text-muted">
                  Target revision: <code>{rollback.previousLiveRevision.slice(0, 12)}</code>
                  {production && ' — production requires step-by-step approval.'}
                </p>
              )}
              {rollbackBusy ? (
                <p className="flex items-center gap-2 text-sm text-muted">
                  <Spinner />
                  Building rollback…
                </p>
              ) : rollback?.plan ? (
                <ol className="space-y-2">
                  {rollback.plan.steps.map((step) => (
                    <StepRow key={step.id} step={{ ...step, status: 'pending', durationMs: null }} command={plannedCommandText(step)} />
                  ))}
                </ol>
              ) : (
                <p className="text-sm text-muted">No previous successful deploy. Build to check.</p>
              )}
            </section>
          )}
        </>
      )}

      <Collapsible title="Ask Korvelt AI" startsOpen>
        <DeployAskBlock profile={profile} liveRun={run} />
      </Collapsible>

      {!active && <p className="text-xs text-subtle" data-testid="deploy-trust-line">{trustLine(profile.environment)}</p>}

      <Collapsible title="Diff (redacted)" startsOpen={diff !== ''} aside={diffSummary(diff)} key={diff === '' ? 'no-diff' : 'diff'}>
        {diff ? (
          <pre className="max-h-80 overflow-auto rounded-md bg-canvas p-3 font-mono text-xs leading-5 text-ink">{diff}</pre>
        ) : (
          <p className="text-sm text-muted">No diff yet. Working tree matches HEAD or path is not a Git repo.</p>
        )}
      </Collapsible>

      <Collapsible
        title="History"
        startsOpen
        aside={
          <Button variant="ghost" size="sm" onClick={() => void exportAudit(profile.id)}>
            Export Markdown
          </Button>
        }
      >
        <HistoryList history={history} />
      </Collapsible>
    </div>
  );
}

async function exportAudit(profileId: string) {
  try {
    downloadText(`deploy-audit-${profileId.slice(0, 8)}.md`, await deployAuditExport(profileId));
  } catch (failure) {
    window.alert(messageOf(failure, 'Could not export the deploy audit.'));
  }
}

interface History {
  runs: DeployRun[];
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
}

function useHistory(profileId: string): History {
  const [runs, setRuns] = useState<DeployRun[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const reload = useCallback(async () => {
    try {
      setRuns(await deployRunList(profileId));
      setError(null);
    } catch (failure) {
      setError(messageOf(failure, DEPLOY_FAILED_MESSAGE));
    } finally {
      setLoading(false);
    }
  }, [profileId]);
  useEffect(() => {
    setLoading(true);
    void reload();
  }, [reload]);
  return { runs, loading, error, reload };
}

function HistoryList({ history }: { history: History }) {
  if (history.loading) return <p className="text-sm text-muted">Loading history…</p>;
  if (history.error) return <AlertLine>{history.error}</AlertLine>;
  if (history.runs.length === 0) return <p className="text-sm text-muted">No deploys yet. Approve a plan to create your first run.</p>;
  return (
    <ul className="divide-y divide-line" aria-label="Deploy history">
      {history.runs.map((run) => (
        <li key={run.id} className="flex flex-wrap items-center gap-3 py-2 text-sm" data-testid="deploy-history-row">
          <span className={run.outcome === 'success' ? 'font-medium text-success' : run.outcome === 'failed' ? 'font-medium text-danger' : 'font-medium text-ink'}>
            {run.outcome === 'success' ? '✓ ' : ''}
            {outcomeLabel(run.outcome)}
          </span>
          {run.kind !== 'deploy' && <Pill>{runKindLabel(run.kind)}</Pill>}
          <span className="text-muted">{localTime(run.startedAt)}</span>
          <span className="font-mono text-xs text-subtle">
            {run.liveRevisionAfter ? `live ${run.liveRevisionAfter.slice(0, 8)}` : isActiveOutcome(run.outcome) ? 'in progress' : '—'}
          </span>
          <span className="ml-auto text-xs text-subtle">{stepCountText(run.steps.length)}</span>
        </li>
      ))}
    </ul>
  );
}

function Card({ title, value, detail, testId }: { title: string; value: string; detail: string; testId?: string }) {
  return (
    <div className="rounded-lg border border-line bg-surface p-3" data-testid={testId}>
      <p className="text-[11px] font-semibold uppercase tracking-wide text-subtle">{title}</p>
      <p className="mt-1 font-mono text-base text-ink">{value}</p>
      <p className="mt-0.5 truncate text-xs text-muted">{detail}</p>
    </div>
  );
}
