// The snippet an answer proposes, as the snippet store saves it, and the thread after a save.
import type { SnippetProposal } from '../lib/ai-records';
import type { SnippetInput } from '../lib/records';
import type { AssistantMessage } from './assistant-store';

/** Every snippet saved from a proposal carries this tag, so it can be found among the user's own. */
export const PROPOSED_SNIPPET_TAG = 'ai';

/** The input of `snippets_create`: the name trimmed, the command as proposed, no blank description. */
export function proposedSnippetInput(proposal: SnippetProposal): SnippetInput {
  const description = proposal.description?.trim() ?? '';
  return {
    name: proposal.name.trim(),
    command: proposal.command,
    description: description === '' ? null : description,
    tags: [PROPOSED_SNIPPET_TAG],
  };
}

/** Once one proposal is saved, no card in the thread offers a snippet any more. */
export function withoutSnippetProposals(messages: readonly AssistantMessage[]): AssistantMessage[] {
  return messages.map((message) => (message.snippetProposal ? { ...message, snippetProposal: null } : message));
}
