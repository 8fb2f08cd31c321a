// The three modes of the assistant panel and the texts that go with each.

export type AssistantMode = 'ask' | 'fix' | 'plan';

export interface ModeInfo {
  mode: AssistantMode;
  label: string;
  hint: string;
  placeholder: string;
  sendLabel: string;
  /** Put in an empty composer while the panel is open. */
  draftPrompt: string | null;
  thinking: readonly string[];
}

export const FIX_PROMPT = 'Suggest a safe fix for this issue. Propose commands in fenced code blocks.';
export const PLAN_PROMPT =
  'Draft the steps for this change. Put each command in its own bash block so I can approve them in order.';

export const MODES: readonly ModeInfo[] = [
  {
    mode: 'ask',
    label: 'Ask',
    hint: 'Questions and explanations. No commands.',
    placeholder: 'Ask about this host, output, or error…',
    sendLabel: 'Send',
    draftPrompt: null,
    thinking: ['Thinking…', 'Gathering host context…', 'Reading recent scrollback…', 'Drafting a response…'],
  },
  {
    mode: 'fix',
    label: 'Fix',
    hint: 'Diagnose and propose commands you approve.',
    placeholder: 'Describe what is broken. Commands wait for your approval.',
    sendLabel: 'Propose fix',
    draftPrompt: FIX_PROMPT,
    thinking: ['Diagnosing the issue…', 'Gathering host context…', 'Drafting a safe fix…'],
  },
  {
    mode: 'plan',
    label: 'Plan',
    hint: 'Draft the steps before anything runs.',
    placeholder: 'Describe the change. Korvelt drafts the steps first.',
    sendLabel: 'Draft plan',
    draftPrompt: PLAN_PROMPT,
    thinking: ['Reading the session…', 'Ordering the steps…', 'Drafting a plan…'],
  },
];

export const FOLLOW_UP_THINKING: readonly string[] = [
  'Reviewing command output…',
  'Checking for errors…',
  'Planning next steps…',
];

export const THINKING_STEP_MS = 2_200;

export function modeInfo(mode: AssistantMode): ModeInfo {
  return MODES.find((info) => info.mode === mode) ?? MODES[0]!;
}

/** A mode stored by an older page or another view, as one of the panel's three. */
export function panelMode(mode: string): AssistantMode {
  switch (mode) {
    case 'ask':
    case 'fix':
    case 'plan':
      return mode;
    case 'analyze':
    case 'generate':
      return 'fix';
    case 'timeline':
    case 'incident_report':
      return 'plan';
    default:
      return 'ask';
  }
}

export function thinkingTexts(mode: AssistantMode, followUp: boolean): readonly string[] {
  return followUp ? FOLLOW_UP_THINKING : modeInfo(mode).thinking;
}
