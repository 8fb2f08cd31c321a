import type { AssistantMessage } from './assistant-store';
import { MarkdownText } from './MarkdownText';
import { PlanCardView } from './PlanCardView';
import { MemoryProposalCard, SnippetProposalCard } from './ProposalCards';
import { visibleCommandText, visibleMessageText } from './visible-text';

/** An assistant message with nothing to show yet (a pending answer) is not drawn. */
export function isShownMessage(message: AssistantMessage): boolean {
  if (message.role !== 'assistant') return true;
  return (
    message.content.trim() !== '' ||
    (message.plans?.length ?? 0) > 0 ||
    (message.memoryProposals?.length ?? 0) > 0 ||
    Boolean(message.snippetProposal)
  );
}

function senderOf(message: AssistantMessage): string {
  if (message.planFollowUp) return 'Terminal · command output';
  if (message.role === 'user') return 'You';
  if (message.role === 'assistant') return 'Korvelt AI';
  return 'System';
}

function FollowUpCard({ message }: { message: AssistantMessage }) {
  return (
    <div className="rounded-lg border border-line bg-canvas p-2.5 text-xs">
      <p className="font-medium text-ink">Command ran on terminal</p>
      <pre className="mt-1 whitespace-pre-wrap break-all font-mono text-muted">{visibleCommandText(message.executedCommand ?? '')}</pre>
      {message.commandOutput != null ? (
        <>
          <p className="mt-2 font-medium text-ink">Output sent to Korvelt AI</p>
          <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-all font-mono text-muted">
            {visibleCommandText(message.commandOutput)}
          </pre>
        </>
      ) : (
        <p className="mt-2 text-muted">Waiting for command to finish…</p>
      )}
      <p className="mt-2 text-2xs text-subtle" role="status">
        {message.content}
      </p>
    </div>
  );
}

export function MessageView({ message }: { message: AssistantMessage }) {
  const assistant = message.role === 'assistant';
  return (
    <article
      className={assistant ? 'rounded-lg px-1' : 'rounded-lg bg-raised/60 px-3 py-2'}
      data-testid="ai-message"
      data-role={message.role}
    >
      <p className="mb-1 text-2xs font-semibold uppercase tracking-wide text-subtle">{senderOf(message)}</p>
      {message.planFollowUp ? (
        <FollowUpCard message={message} />
      ) : assistant ? (
        <>
          {message.content.trim() !== '' && <MarkdownText text={message.content} />}
          {message.plans?.map((plan) => <PlanCardView key={plan.id} plan={plan} />)}
          {message.memoryProposals?.map((proposal) => (
            <MemoryProposalCard key={proposal.id} messageId={message.id} proposal={proposal} />
          ))}
          {message.snippetProposal && <SnippetProposalCard messageId={message.id} proposal={message.snippetProposal} />}
        </>
      ) : (
        <p className="whitespace-pre-wrap break-words text-sm text-ink">{visibleMessageText(message.content)}</p>
      )}
    </article>
  );
}
