import type { AssistantMode } from '../assistant/modes';
import type { DeployProfile, DeployRun } from './deploy-commands';

// The deploy view's three questions to the assistant and when each may be asked.

export const DEPLOY_ASK_DISABLED = 'Enable Korvelt AI in Settings to ask about this deploy.';

export interface DeployQuestion {
  mode: AssistantMode;
  label: string;
}

export const DEPLOY_QUESTIONS: readonly DeployQuestion[] = [
  { mode: 'ask', label: 'Ask' },
  { mode: 'fix', label: 'Fix' },
  { mode: 'plan', label: 'Plan' },
];

/** The message each question sends; the plan question knows how a Git push deploy finishes. */
export function deployQuestionText(mode: AssistantMode, syncStrategy: DeployProfile['syncStrategy']): string {
  switch (mode) {
    case 'ask':
      return 'Explain this deploy. Summarize changed files, revision drift, and whether it looks safe to copy. Do not propose commands.';
    case 'fix':
      return 'The latest deploy run failed. Diagnose the failure from deploy context and failed step output. Propose safe fix commands in fenced code blocks only.';
    case 'plan':
      return syncStrategy === 'git_push'
        ? 'Draft the steps to finish Git push deploy for this profile: bare repo, hook path, and the push. Put each command in its own bash block.'
        : 'Draft the steps for the next deploy of this profile. Put each command in its own bash block so I can approve them in order.';
  }
}

/** A fix is asked for only about a live run that failed or was cancelled. */
export function canAskForFix(liveRun: Pick<DeployRun, 'outcome'> | null): boolean {
  return liveRun !== null && (liveRun.outcome === 'failed' || liveRun.outcome === 'cancelled');
}
