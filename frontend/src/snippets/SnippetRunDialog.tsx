import { useEffect, useMemo, useState } from 'react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, TextInput } from '../components/ui/field';
import { useDialogStore } from '../frame/dialog-store';
import { messageOf } from '../lib/command-error';
import { useSessionStore } from '../sessions/session-store';
import { fillPlaceholders, isDestructiveCommand, placeholderNumbers, withLineFeed } from './snippet-rules';
import { useSnippetStore } from './snippet-store';
import { useWriteTarget } from './use-write-target';
import { writeToTarget } from './write-target';

export const SNIPPET_WRITE_FAILED_MESSAGE = 'Could not run the snippet.';

/** Asks for the snippet's placeholder values, previews the command and writes it into the target. */
export function SnippetRunDialog() {
  const snippetId = useDialogStore((state) => state.snippetRun);
  const close = () => useDialogStore.getState().setSnippetRun(null);
  const snippet = useSnippetStore((state) => state.snippets.find((s) => s.id === snippetId) ?? null);
  const target = useWriteTarget();
  const [values, setValues] = useState<Record<number, string>>({});

  // Values start empty for each snippet.
  useEffect(() => setValues({}), [snippetId]);

  const numbers = useMemo(() => placeholderNumbers(snippet?.command ?? ''), [snippet]);
  const preview = snippet ? fillPlaceholders(snippet.command, values) : '';
  const destructive = isDestructiveCommand(preview);
  const missing = numbers.some((n) => (values[n] ?? '').trim() === '');

  const run = () => {
    if (!target.ok || missing) return;
    close();
    void writeToTarget(target, withLineFeed(preview)).catch((error: unknown) =>
      useSessionStore.getState().applyError(target.sessionId, messageOf(error, SNIPPET_WRITE_FAILED_MESSAGE)),
    );
  };

  return (
    <AppDialog
      open={snippet !== null}
      onOpenChange={(open) => !open && close()}
      title={`Run ${snippet?.name ?? ''}`}
      description={target.ok ? `This will write into ${target.label}.` : target.refusal}
      testId="snippet-run-dialog"
      // The command waits in that terminal: the keyboard goes there, run or cancelled.
      focusSession={target.ok ? target.sessionId : null}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button type="submit" form="snippet-run-form" disabled={!target.ok || missing}>
            Run in session
          </Button>
        </>
      }
    >
      <form
        id="snippet-run-form"
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          run();
        }}
      >
        {numbers.map((n) => (
          <Field key={n} label={`$${n}`} htmlFor={`snippet-value-${n}`}>
            <TextInput
              id={`snippet-value-${n}`}
              placeholder={`Value for $${n}`}
              autoComplete="off"
              value={values[n] ?? ''}
              onChange={(event) => setValues((current) => ({ ...current, [n]: event.target.value }))}
            />
          </Field>
        ))}
        <div>
          <p className="mb-1.5 text-xs font-medium text-muted">Preview</p>
          <pre data-testid="snippet-preview" className="max-h-48 overflow-auto whitespace-pre-wrap break-all rounded-lg border border-line bg-canvas px-3 py-2 font-mono text-xs text-ink">
            {preview}
          </pre>
        </div>
        {destructive && <AlertLine>This command looks destructive. Confirm the target before running.</AlertLine>}
      </form>
    </AppDialog>
  );
}
