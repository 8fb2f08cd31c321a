import { describe, expect, it } from 'vitest';
import { aPlan, anMcpPlan } from '../test-support/ai-records';
import { approveButton, commandRunCheck, decidedLine, mcpRunCheck, multiHostLine, PLAN_TEXTS, riskLabel, stepLine, targetLine } from './plan-rules';

describe('the risk label of a card', () => {
  it.each([
    ['destructive', 'destructive'],
    ['mutate', 'medium'],
    ['execute', 'medium'],
    ['external_network', 'low'],
    ['read', 'low'],
    ['something new', 'low'],
  ])('%s shows %s', (risk, label) => {
    expect(riskLabel(risk)).toBe(label);
  });
});

describe('the lines of a card', () => {
  it.each([
    ['an SSH session', aPlan(), 'Target: web · session session-…'],
    ['a local shell', aPlan({ target: { kind: 'local', sessionId: 'loc-99999999', hostLabel: 'Local', address: null } }), 'Target: Local shell · session loc-9999…'],
    ['a host known by address only', aPlan({ target: { kind: 'ssh', sessionId: null, hostLabel: null, address: '10.0.0.5' } }), 'Target: 10.0.0.5'],
    ['no session and no label', aPlan({ target: { kind: 'ssh', sessionId: null, hostLabel: null, address: null } }), 'Target: Active session'],
    ['an MCP tool', anMcpPlan(), 'Target: MCP server · tool read_file'],
  ])('target of %s', (_why, plan, expected) => {
    expect(targetLine(plan)).toBe(expected);
  });

  it('names the step and group only for plans of several steps', () => {
    expect(stepLine(aPlan())).toBeNull();
    expect(stepLine(aPlan({ stepIndex: 2, stepCount: 3 }))).toBe('Step 2 of 3 · group group-ab');
  });

  it('lists the hosts of a multi-host plan', () => {
    const hosts = [
      { hostId: 'a', hostLabel: 'web', address: null },
      { hostId: 'b', hostLabel: null, address: '10.0.0.2' },
      { hostId: 'c', hostLabel: null, address: null },
    ];
    expect(multiHostLine(aPlan({ targetHosts: hosts }))).toBe('Multi-host plan: web, 10.0.0.2, host');
    expect(multiHostLine(aPlan({ targetHosts: hosts.slice(0, 1) }))).toBeNull();
  });

  it.each([
    ['approved', aPlan(), 'Approved and ran on terminal'],
    ['edited', aPlan(), 'Edited and ran on terminal'],
    ['approved', anMcpPlan(), 'Approved and invoked MCP tool'],
    ['edited', anMcpPlan(), 'Edited and invoked MCP tool'],
    ['rejected', aPlan(), 'Rejected'],
  ] as const)('decided %s', (decision, plan, expected) => {
    expect(decidedLine({ ...plan, decision })).toBe(expected);
  });
});

describe('the approve button', () => {
  it.each([
    ['a runnable command', aPlan(), false, false, { label: 'Approve & Run', disabled: false, hint: 'Approve and run on target session' }],
    ['while its action runs', aPlan(), true, false, { label: 'Running…', disabled: true }],
    ['a destructive command', aPlan({ risk: 'destructive' }), false, false, { disabled: true, hint: 'Destructive actions require manual copy/run' }],
    ['a destructive command being edited, judged again when saved', aPlan({ risk: 'destructive' }), false, true, { disabled: false }],
    ['a command without a session', aPlan({ target: { kind: 'ssh', sessionId: null, hostLabel: 'web', address: null } }), false, false, { disabled: true }],
    ['an MCP call', anMcpPlan(), false, false, { label: 'Approve & Call', disabled: false, hint: 'Approve and invoke MCP tool' }],
  ])('%s', (_why, plan, busy, editing, expected) => {
    expect(approveButton(plan, busy, editing)).toMatchObject(expected);
  });
});

describe('the gate before a command runs', () => {
  const destructive = aPlan({ command: 'rm -rf /srv/app', risk: 'destructive' });
  it.each([
    ['an approved safe command runs', aPlan(), 'approved', 'uptime', null, null],
    ['a destructive plan approved as it is', destructive, 'approved', 'rm -rf /srv/app', null, { kind: 'refuse', message: PLAN_TEXTS.destructive }],
    ['a destructive plan "edited" to the same text', destructive, 'edited', 'rm -rf /srv/app', null, { kind: 'refuse', message: PLAN_TEXTS.destructive }],
    ['a destructive plan edited into a safe one runs', destructive, 'edited', 'ls /srv/app', null, null],
    ['a safe plan edited into a destructive one waits for approval of that text', aPlan(), 'edited', 'rm -rf /', null, { kind: 'confirm' }],
    ['and runs once exactly that text is approved', aPlan(), 'edited', 'rm -rf /', 'rm -rf /', null],
    ['an approval of another text does not count', aPlan(), 'edited', 'rm -rf /', 'rm -rf /tmp', { kind: 'confirm' }],
    ['no target session', aPlan({ target: { kind: 'ssh', sessionId: null, hostLabel: null, address: null } }), 'approved', 'uptime', null, { kind: 'refuse', message: PLAN_TEXTS.noSession }],
  ] as const)('%s', (_why, plan, outcome, text, confirmed, expected) => {
    const check = commandRunCheck(plan, outcome, text, confirmed);
    if (expected === null) expect(check).toBeNull();
    else expect(check).toMatchObject(expected);
  });
});

describe('the gate before an MCP tool is called', () => {
  it.each([
    ['valid arguments, trimmed', anMcpPlan(), '  {"path":"/tmp"} ', { kind: 'run', argumentsJson: '{"path":"/tmp"}' }],
    ['arguments that are not JSON', anMcpPlan(), '{path:', { kind: 'refuse', message: PLAN_TEXTS.invalidJson }],
    ['a plan without its tool', anMcpPlan({ mcpToolName: null }), '{}', { kind: 'refuse', message: PLAN_TEXTS.invalidMcp }],
    ['a destructive tool', anMcpPlan({ risk: 'destructive' }), '{}', { kind: 'refuse', message: PLAN_TEXTS.destructiveMcp }],
  ])('%s', (_why, plan, text, expected) => {
    expect(mcpRunCheck(plan, text)).toEqual(expected);
  });
});
