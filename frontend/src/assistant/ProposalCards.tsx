import { useState } from 'react';
import { Button } from '../components/ui/button';
import type { MemoryProposal, SnippetProposal } from '../lib/ai-records';
import { dismissMemoryProposal, dismissSnippetProposal, saveMemoryProposal, saveSnippetProposal } from './plan-actions';
import { visibleCommandText, visibleMessageText } from './visible-text';

/** Save and Dismiss of a proposal card; Save is held while its command runs, so it saves once. */
function ProposalButtons({ saveLabel, save, dismiss }: { saveLabel: string; save: () => Promise<void>; dismiss: () => void }) {
  const [saving, setSaving] = useState(false);
  return (
    <div className="mt-2 flex gap-2">
      <Button
        size="sm"
        disabled={saving}
        onClick={() => {
          setSaving(true);
          void save().finally(() => setSaving(false));
        }}
      >
        {saveLabel}
      </Button>
      <Button variant="secondary" size="sm" disabled={saving} onClick={dismiss}>
        Dismiss
      </Button>
    </div>
  );
}

export function MemoryProposalCard({ messageId, proposal }: { messageId: string; proposal: MemoryProposal }) {
  const scope = proposal.scopeId ? `${proposal.scope} · ${proposal.scopeId}` : proposal.scope;
  return (
    <section className="mt-2 rounded-lg border border-indigo/40 bg-indigo/5 p-3" data-testid="memory-proposal">
      <h4 className="text-sm font-semibold text-ink">Save to Infrastructure Memory?</h4>
      <p className="mt-0.5 text-2xs text-muted">Scope: {visibleMessageText(scope)}</p>
      {proposal.title && <p className="mt-1.5 text-xs font-medium text-ink">{visibleMessageText(proposal.title)}</p>}
      <p className="mt-1 whitespace-pre-wrap text-xs text-muted">{visibleMessageText(proposal.body)}</p>
      <ProposalButtons
        saveLabel="Save memory"
        save={() => saveMemoryProposal(messageId, proposal.id)}
        dismiss={() => dismissMemoryProposal(messageId, proposal.id)}
      />
    </section>
  );
}

export function SnippetProposalCard({ messageId, proposal }: { messageId: string; proposal: SnippetProposal }) {
  return (
    <section className="mt-2 rounded-lg border border-accent/40 bg-accent/5 p-3" data-testid="snippet-proposal">
      <h4 className="text-sm font-semibold text-ink">Save generated snippet?</h4>
      <p className="mt-1.5 text-xs font-medium text-ink">{visibleMessageText(proposal.name)}</p>
      <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-all rounded-md bg-canvas px-2 py-1.5 font-mono text-xs text-muted">
        {visibleCommandText(proposal.command)}
      </pre>
      <ProposalButtons
        saveLabel="Save snippet"
        save={() => saveSnippetProposal(messageId)}
        dismiss={() => dismissSnippetProposal(messageId)}
      />
    </section>
  );
}
