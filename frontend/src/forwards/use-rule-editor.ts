import { useState } from 'react';
import { messageOf } from '../lib/command-error';
import type { PortForwardRule } from '../lib/port-forward-commands';
import { draftOfRule, EMPTY_DRAFT, type RuleDraft } from './forward-rules';

export interface LineMessage {
  text: string;
  error: boolean;
}

/** The rule form's draft, the rule it edits, and the one message line and busy flag of a view. */
export function useRuleEditor() {
  const [draft, setDraft] = useState<RuleDraft>({ ...EMPTY_DRAFT });
  const [editingId, setEditingId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<LineMessage | null>(null);

  const resetForm = () => {
    setDraft({ ...EMPTY_DRAFT });
    setEditingId(null);
  };

  const editRule = (rule: PortForwardRule) => {
    setDraft(draftOfRule(rule));
    setEditingId(rule.id);
  };

  /** Runs one action with the view's buttons off; its text (if any) or its failure goes to the line. */
  const run = async (action: () => Promise<string | null>, fallback: string) => {
    setBusy(true);
    try {
      const text = await action();
      if (text) setMessage({ text, error: false });
    } catch (error) {
      setMessage({ text: messageOf(error, fallback), error: true });
    } finally {
      setBusy(false);
    }
  };

  const fail = (text: string) => setMessage({ text, error: true });

  return { draft, setDraft, editingId, editRule, resetForm, busy, message, setMessage, run, fail };
}
