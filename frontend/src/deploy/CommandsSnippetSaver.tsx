import { useState } from 'react';
import { Button } from '../components/ui/button';
import { Field, TextInput } from '../components/ui/field';
import { messageOf } from '../lib/command-error';
import { snippetFormErrors } from '../snippets/snippet-form';
import { SNIPPET_SAVE_FAILED, useSnippetStore } from '../snippets/snippet-store';
import { snippetOfCommands, type ProfileDraft } from './profile-form';

/**
 * Keeps the profile's build and restart commands as one snippet. Lives inside the editor's
 * dialog, so closing the editor starts it afresh; a snippet is saved once per opening.
 */
export function CommandsSnippetSaver({ draft, onError }: { draft: ProfileDraft; onError: (message: string | null) => void }) {
  const [name, setName] = useState('');
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);

  const snippet = snippetOfCommands(draft, name);
  if (!snippet) return null;
  const blocked = saving || saved || name.trim() === '';

  const save = async () => {
    if (blocked) return;
    const refused = Object.values(snippetFormErrors(snippet))[0];
    if (refused) return onError(refused);
    setSaving(true);
    onError(null);
    try {
      await useSnippetStore.getState().createSnippet(snippet);
      setSaved(true);
    } catch (failure) {
      onError(messageOf(failure, SNIPPET_SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="space-y-2 rounded-md border border-line p-3" data-testid="deploy-commands-snippet">
      <p className="text-xs font-medium text-ink">Save the build and restart commands as a snippet</p>
      <div className="flex items-end gap-2">
        <Field label="Snippet name" htmlFor="deploy-snippet-name" className="flex-1">
          <TextInput
            id="deploy-snippet-name"
            value={name}
            onChange={(event) => setName(event.target.value)}
            // Enter here saves the snippet, not the whole profile.
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              void save();
            }}
          />
        </Field>
        <Button variant="secondary" disabled={blocked} onClick={() => void save()}>
          {saved ? 'Saved' : 'Save snippet'}
        </Button>
      </div>
    </div>
  );
}
