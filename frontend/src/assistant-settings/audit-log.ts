// How an approval event of the local audit log reads in the settings.

export const AUDIT_LIMIT = 20;
const COMMAND_PREVIEW_LENGTH = 120;

const ACTION_LABELS: Record<string, string> = {
  plan_execute: 'Executed',
  plan_approve: 'Approved',
  plan_edit: 'Edited & approved',
  plan_reject: 'Rejected',
  plan_copy: 'Copied',
};

export function auditActionLabel(action: string): string {
  return ACTION_LABELS[action] ?? action.replaceAll('_', ' ');
}

/** The first 120 characters of the trimmed command; a character outside the basic plane counts once. */
export function auditCommandPreview(command: string | null): string {
  return Array.from((command ?? '').trim()).slice(0, COMMAND_PREVIEW_LENGTH).join('');
}
