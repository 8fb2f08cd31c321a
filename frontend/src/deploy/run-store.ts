import { create } from 'zustand';
import type { DeployRun, DeployRunOutputEvent, DeployRunUpdateEvent } from './deploy-commands';
import { isFinalOutcome } from './deploy-labels';

// The run the deploy view shows live, with the output each step has streamed so far.

/** Each collected stream keeps at most its last 256 KiB of characters. */
export const OUTPUT_KEEP_CHARS = 256 * 1024;

export interface StepOutput {
  stdout: string;
  stderr: string;
}

export interface RunState {
  run: DeployRun | null;
  output: Record<string, StepOutput>;
}

export const EMPTY_RUN_STATE: RunState = { run: null, output: {} };

export type RunEvent = { kind: 'update'; event: DeployRunUpdateEvent } | { kind: 'output'; event: DeployRunOutputEvent };

/**
 * Events of a run the page does not hold yet: the core streams a run as soon as it starts, and
 * on a busy machine its first steps arrive before the answer that names the run. Kept for the
 * newest run ids only, within a bound, and replayed when the run is stored.
 */
export const EARLY_EVENTS_KEPT = 2000;
export const EARLY_TEXT_KEPT = 4 * OUTPUT_KEEP_CHARS;
const EARLY_RUNS_KEPT = 2;

const textOf = (entry: RunEvent) => (entry.kind === 'output' ? entry.event.text.length : 0);

export function withEarlyEvent(early: readonly RunEvent[], event: RunEvent): RunEvent[] {
  const runs = [...new Set([...early.map((entry) => entry.event.runId), event.event.runId])].slice(-EARLY_RUNS_KEPT);
  const kept = [...early, event].filter((entry) => runs.includes(entry.event.runId)).slice(-EARLY_EVENTS_KEPT);
  // The oldest go first once their text passes the bound.
  let text = kept.reduce((sum, entry) => sum + textOf(entry), 0);
  while (text > EARLY_TEXT_KEPT && kept.length > 1) text -= textOf(kept.shift()!);
  return kept;
}

/** A run just stored, with what it streamed before its id was known. */
export function startedRunWith(run: DeployRun, early: readonly RunEvent[]): RunState {
  return early
    .filter((entry) => entry.event.runId === run.id)
    .reduce<RunState>((state, entry) => (entry.kind === 'update' ? withRunUpdate(state, entry.event) : withRunOutput(state, entry.event)), startedRun(run));
}

function keepTail(text: string): string {
  if (text.length <= OUTPUT_KEEP_CHARS) return text;
  let start = text.length - OUTPUT_KEEP_CHARS;
  // A cut between the two halves of a character outside the basic plane would keep half of it.
  const unit = text.charCodeAt(start);
  if (unit >= 0xdc00 && unit <= 0xdfff) start += 1;
  return text.slice(start);
}

export function startedRun(run: DeployRun): RunState {
  return { run, output: {} };
}

/** A changed step replaces its namesake; its output replaces the collected one where it has any. */
export function withRunUpdate(state: RunState, event: DeployRunUpdateEvent): RunState {
  const { run } = state;
  if (!run || run.id !== event.runId) return state;
  const step = event.step;
  const steps = run.steps.some((s) => s.id === step.id) ? run.steps.map((s) => (s.id === step.id ? step : s)) : run.steps;
  const collected = state.output[step.id] ?? { stdout: '', stderr: '' };
  const output = {
    ...state.output,
    [step.id]: {
      stdout: step.stdout ? keepTail(step.stdout) : collected.stdout,
      stderr: step.stderr ? keepTail(step.stderr) : collected.stderr,
    },
  };
  return { run: { ...run, steps, outcome: event.outcome }, output };
}

export function withRunOutput(state: RunState, event: DeployRunOutputEvent): RunState {
  if (!state.run || state.run.id !== event.runId) return state;
  if (event.stream !== 'stdout' && event.stream !== 'stderr') return state;
  const collected = state.output[event.stepId] ?? { stdout: '', stderr: '' };
  return {
    ...state,
    output: { ...state.output, [event.stepId]: { ...collected, [event.stream]: keepTail(collected[event.stream] + event.text) } },
  };
}

interface RunStore extends RunState {
  early: RunEvent[];
  start: (run: DeployRun) => void;
  /** Returns whether the event ended the stored run. */
  update: (event: DeployRunUpdateEvent) => boolean;
  append: (event: DeployRunOutputEvent) => void;
  clear: () => void;
}

const isStored = (state: RunState, runId: string) => state.run?.id === runId;

export const useDeployRunStore = create<RunStore>()((set, get) => ({
  ...EMPTY_RUN_STATE,
  early: [],
  start: (run) => set((state) => ({ ...startedRunWith(run, state.early), early: state.early.filter((entry) => entry.event.runId !== run.id) })),
  update: (event) => {
    const before = get();
    if (!isStored(before, event.runId)) {
      set({ early: withEarlyEvent(before.early, { kind: 'update', event }) });
      return false;
    }
    const after = withRunUpdate(before, event);
    if (after === before) return false;
    set(after);
    return isFinalOutcome(event.outcome);
  },
  append: (event) =>
    set((state) => (isStored(state, event.runId) ? withRunOutput(state, event) : { early: withEarlyEvent(state.early, { kind: 'output', event }) })),
  clear: () => set({ ...EMPTY_RUN_STATE, early: [] }),
}));

export const useActiveDeployProfileStore = create<{ profileId: string | null; setProfileId: (id: string | null) => void }>()((set) => ({
  profileId: null,
  setProfileId: (profileId) => set({ profileId }),
}));
