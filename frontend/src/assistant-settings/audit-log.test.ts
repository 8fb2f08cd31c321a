import { describe, expect, it } from 'vitest';
import { auditActionLabel, auditCommandPreview } from './audit-log';

describe('audit entries', () => {
  it.each([
    ['plan_execute', 'Executed'],
    ['plan_approve', 'Approved'],
    ['plan_edit', 'Edited & approved'],
    ['plan_reject', 'Rejected'],
    ['plan_copy', 'Copied'],
    ['mcp_tool_call', 'mcp tool call'],
    ['allow_all_tools_warning', 'allow all tools warning'],
  ])('%s reads as %j', (action, label) => expect(auditActionLabel(action)).toBe(label));

  it('shows the first 120 characters of a long trimmed command', () => {
    const command = `  ${'x'.repeat(300)}  `;
    expect(auditCommandPreview(command)).toBe('x'.repeat(120));
  });

  it('keeps a short command whole, shows nothing for none, and never splits a character', () => {
    expect(auditCommandPreview(' uptime\n')).toBe('uptime');
    expect(auditCommandPreview(null)).toBe('');
    expect(auditCommandPreview(`${'a'.repeat(119)}😀b`)).toBe(`${'a'.repeat(119)}😀`);
  });
});
