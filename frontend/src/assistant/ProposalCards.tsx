import { useState } from 'react';
import { Button } from '../components/ui/button';
import type { MemoryProposal } from '../lib/ai-records';
import { dismissMemoryProposal, saveMemoryProposal } from './plan-actions';
import { visibleMessageText } from './visible-text';

export function MemoryProposalCard({ messageId, proposal }: { messageId: string; proposal: MemoryProposal }) {
  const [saving, setSaving] = useState(false);
  const scope = proposal.scopeId ? `${proposal.scope} · ${proposal.scopeId}` : proposal.scope;
  return (
    <section className="mt-2 rounded-lg border border-indigo/40 bg-indigo/5 p-3" data-testid="memory-proposal">
      <h4 className="text-sm font-semibold text-ink">Save to Infrastructure Memory?</h4>
      <p className="mt-0.5 text-2xs text-muted">Scope: {visibleMessageText(scope)}</p>
      {proposal.title && <p className="mt-1.5 text-xs font-medium text-ink">{visibleMessageText(proposal.title)}</p>}
      <p className="mt-1 whitespace-pre-wrap text-xs text-muted">{visibleMessageText(proposal.body)}</p>
      <div className="mt-2 flex gap-2">
        <Button
          size="sm"
          disabled={saving}
          onClick={() => {
            setSaving(true);
            void saveMemoryProposal(messageId, proposal.id).finally(() => setSaving(false));
          }}
        >
          Save memory
        </Button>
        <Button variant="secondary" size="sm" onClick={() => dismissMemoryProposal(messageId, proposal.id)}>
          Dismiss
        </Button>
      </div>
    </section>
  );
}
