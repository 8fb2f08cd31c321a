import { useState } from 'react';
import { useFocusCatch } from '../frame/focus-return';
import { messageOf } from '../lib/command-error';
import type { PortForwardRule } from '../lib/port-forward-commands';
import { draftOfRule, draftPortProblems, EMPTY_DRAFT, type LineMessage, type RuleDraft } from './forward-rules';
import { useForwardsStore, type SaveOutcome } from './forwards-store';

export type { LineMessage };

/**
 * The rule form's draft, the rule it edits, the one message line and busy flag of a view, and
 * the saving and removing of rules that every rule list does alike.
 */
export function useRuleEditor() {
  const [draft, setDraft] = useState<RuleDraft>({ ...EMPTY_DRAFT });
  const [editingId, setEditingId] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<LineMessage | null>(null);
  // After a refused save the form shows the problems of the fields left empty too.
  const [saveTried, setSaveTried] = useState(false);
  // The view's buttons are off while an action runs and a removed rule takes its row along; a
  // keyboard that fell meanwhile goes back to the view's home.
  const focus = useFocusCatch<HTMLElement>(!busy);

  const resetForm = () => {
    setDraft({ ...EMPTY_DRAFT });
    setEditingId(null);
    setSaveTried(false);
  };

  const editRule = (rule: PortForwardRule) => {
    setDraft(draftOfRule(rule));
    setEditingId(rule.id);
    setSaveTried(false);
  };

  /**
   * Runs one action with the view's buttons off; what it says (a text, or a line with its own
   * tone) or its failure goes to the line.
   */
  const run = async (action: () => Promise<string | LineMessage | null>, fallback: string) => {
    setBusy(true);
    try {
      const said = await action();
      if (typeof said === 'string') setMessage({ text: said, error: false });
      else if (said) setMessage(said);
    } catch (error) {
      setMessage({ text: messageOf(error, fallback), error: true });
    } finally {
      setBusy(false);
      focus.arm();
    }
  };

  const fail = (text: string) => setMessage({ text, error: true });

  /**
   * Saves the draft as a rule of `hostId` and clears the form; `said` words what happened. A
   * port field that holds no port saves nothing: its problem stands under it.
   */
  const saveDraft = (hostId: string | null, liveSessionId: string | null, missing: string, said: (outcome: SaveOutcome) => string) => {
    setSaveTried(true);
    if (!hostId || draft.label.trim() === '') return fail(missing);
    if (Object.keys(draftPortProblems(draft)).length > 0) return setMessage(null);
    void run(async () => {
      const outcome = await useForwardsStore.getState().saveRule(hostId, editingId, draft, liveSessionId);
      resetForm();
      return said(outcome);
    }, 'Could not save the port forward.');
  };

  /** Deletes a saved rule; a form that was editing it is cleared. */
  const removeRule = (rule: PortForwardRule) =>
    run(async () => {
      await useForwardsStore.getState().deleteRule(rule);
      if (editingId === rule.id) resetForm();
      return 'Port forward removed.';
    }, 'Could not remove port forward.');

  return { draft, setDraft, saveTried, editingId, editRule, resetForm, busy, message, setMessage, run, fail, saveDraft, removeRule, focusAnchor: focus.anchor };
}
