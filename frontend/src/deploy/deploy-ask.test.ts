import { describe, expect, it } from 'vitest';
import { canAskForFix, deployQuestionText } from './deploy-ask';

describe('deploy questions', () => {
  it.each([
    ['ask', 'sftp', /^Explain this deploy\..*Do not propose commands\.$/],
    ['fix', 'rsync', /^The latest deploy run failed\..*fenced code blocks only\.$/],
    ['plan', 'git_push', /^Draft the steps to finish Git push deploy for this profile: bare repo, hook path, and the push\./],
    ['plan', 'sftp', /^Draft the steps for the next deploy of this profile\..*approve them in order\.$/],
    ['plan', 'rsync', /^Draft the steps for the next deploy/],
  ] as const)('%s for a %s profile', (mode, strategy, text) => {
    expect(deployQuestionText(mode, strategy)).toMatch(text);
  });

  it.each([
    [null, false, 'no live run to diagnose'],
    ['failed', true, 'a failed run'],
    ['cancelled', true, 'a cancelled run'],
    ['running', false, 'still running'],
    ['pending', false, 'not started'],
    ['success', false, 'nothing to fix'],
  ] as const)('fix with a run %s: %s (%s)', (outcome, allowed, _why) => {
    expect(canAskForFix(outcome === null ? null : { outcome })).toBe(allowed);
  });
});
