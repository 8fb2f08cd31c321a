import { describe, expect, it } from 'vitest';
import { aDeployRun, aDeployStep } from '../test-support/deploy-records';
import type { DeployStepResult } from './deploy-commands';
import { EARLY_EVENTS_KEPT, EARLY_TEXT_KEPT, OUTPUT_KEEP_CHARS, startedRun, useDeployRunStore, withEarlyEvent, withRunOutput, withRunUpdate, type RunEvent } from './run-store';

const step = (id: string, fields: Partial<DeployStepResult> = {}) => aDeployStep(id, { target: 'local', kind: 'local_exec', command: 'true', ...fields });
const run = aDeployRun({ id: 'run-1', steps: [step('a'), step('b')] });

describe('run updates', () => {
  it('replaces the step, keeps collected output where the step brings none, and takes the outcome', () => {
    let state = withRunOutput(startedRun(run), { runId: 'run-1', stepId: 'a', stream: 'stdout', text: 'streamed' });
    state = withRunUpdate(state, { runId: 'run-1', outcome: 'running', step: step('a', { status: 'running', stderr: 'warn' }) });
    expect(state.run?.outcome).toBe('running');
    expect(state.run?.steps.map((s) => s.status)).toEqual(['running', 'pending']);
    expect(state.output.a).toEqual({ stdout: 'streamed', stderr: 'warn' });
    state = withRunUpdate(state, { runId: 'run-1', outcome: 'running', step: step('a', { status: 'success', stdout: 'final' }) });
    expect(state.output.a).toEqual({ stdout: 'final', stderr: 'warn' });
  });

  it('ignores events of another run and of no run', () => {
    const state = startedRun(run);
    expect(withRunUpdate(state, { runId: 'other', outcome: 'failed', step: step('a', { status: 'failed' }) })).toBe(state);
    expect(withRunOutput(state, { runId: 'other', stepId: 'a', stream: 'stdout', text: 'x' })).toBe(state);
    const empty = { run: null, output: {} };
    expect(withRunOutput(empty, { runId: 'run-1', stepId: 'a', stream: 'stdout', text: 'x' })).toBe(empty);
  });

  it('keeps the last 262,144 characters of a stream', () => {
    let state = startedRun(run);
    for (let i = 0; i < 3; i++) {
      state = withRunOutput(state, { runId: 'run-1', stepId: 'b', stream: 'stderr', text: String(i).repeat(100_000) });
    }
    const kept = state.output.b!.stderr;
    expect(kept).toHaveLength(OUTPUT_KEEP_CHARS);
    expect(OUTPUT_KEEP_CHARS).toBe(262_144);
    expect(kept.endsWith('2'.repeat(100_000))).toBe(true);
    expect(kept.startsWith('0')).toBe(true);
    expect(state.output.b!.stdout).toBe('');
  });

  it('never keeps half a character at the cut', () => {
    const text = '😀'.repeat(OUTPUT_KEEP_CHARS / 2) + 'y';
    const kept = withRunOutput(startedRun(run), { runId: 'run-1', stepId: 'a', stream: 'stdout', text }).output.a!.stdout;
    expect(kept).toHaveLength(OUTPUT_KEEP_CHARS - 1);
    expect(kept.startsWith('😀')).toBe(true);
    expect(kept.endsWith('😀y')).toBe(true);
  });
});

describe('events that arrive before the run is stored', () => {
  const output = (runId: string, text: string): RunEvent => ({ kind: 'output', event: { runId, stepId: 'a', stream: 'stdout', text } });

  it('are shown once the answer naming the run comes', () => {
    const store = useDeployRunStore.getState();
    store.clear();
    store.update({ runId: 'run-1', outcome: 'running', step: step('a', { status: 'running' }) });
    store.append({ runId: 'run-1', stepId: 'a', stream: 'stdout', text: 'Building\n' });
    store.append({ runId: 'other', stepId: 'a', stream: 'stdout', text: 'not ours' });
    store.start(run);
    const state = useDeployRunStore.getState();
    expect(state.run?.steps.map((s) => s.status)).toEqual(['running', 'pending']);
    expect(state.output.a).toEqual({ stdout: 'Building\n', stderr: '' });
    store.clear();
  });

  it.each([
    ['a count bound', Array.from({ length: EARLY_EVENTS_KEPT + 5 }, (_, i) => output('run-1', String(i % 10))), EARLY_EVENTS_KEPT],
    ['a text bound', Array.from({ length: 6 }, () => output('run-1', 'x'.repeat(OUTPUT_KEEP_CHARS))), EARLY_TEXT_KEPT / OUTPUT_KEEP_CHARS],
    ['the two newest runs', ['r1', 'r2', 'r3'].map((id) => output(id, 'x')), 2],
  ])('are kept within %s', (_case, events, kept) => {
    expect(events.reduce<RunEvent[]>(withEarlyEvent, [])).toHaveLength(kept);
  });
});
