import { useEffect, useState } from 'react';
import { aiAuditList } from '../lib/ai-commands';
import type { AiAuditEntry } from '../lib/ai-records';
import { AUDIT_LIMIT, auditActionLabel, auditCommandPreview } from './audit-log';

/** The newest approval events, read afresh whenever the panel is shown. */
export function AuditLogPanel() {
  const [entries, setEntries] = useState<AiAuditEntry[] | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let shown = true;
    aiAuditList(AUDIT_LIMIT).then(
      (list) => shown && setEntries(list),
      () => shown && setFailed(true),
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <section aria-label="Approval audit log" className="space-y-2 rounded-lg border border-line p-3" data-testid="ai-audit-log">
      <header>
        <h4 className="text-sm font-semibold text-ink">Approval audit log</h4>
        <p className="text-xs text-muted">Local record of plan approvals, edits, and executions. No cloud upload.</p>
      </header>
      {failed ? (
        <p className="text-xs text-danger">Could not load audit log.</p>
      ) : entries?.length === 0 ? (
        <p className="text-xs text-subtle">No approval events yet.</p>
      ) : (
        <ul className="space-y-1.5">
          {(entries ?? []).map((entry) => (
            <li key={entry.id} className="min-w-0 text-xs" data-testid="ai-audit-entry">
              <span className="font-medium text-ink">{auditActionLabel(entry.action)}</span>
              {entry.targetLabel && <span className="text-muted"> · {entry.targetLabel}</span>}
              {entry.command && <code className="mt-0.5 block truncate font-mono text-[11px] text-subtle">{auditCommandPreview(entry.command)}</code>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
