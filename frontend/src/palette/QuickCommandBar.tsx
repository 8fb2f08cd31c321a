import * as RadixDialog from '@radix-ui/react-dialog';
import { Sparkles } from 'lucide-react';
import { Button } from '../components/ui/button';
import { useWriteTarget } from '../snippets/use-write-target';
import { useFocusReturn } from '../frame/focus-return';
import { useQuickCommandStore } from './quick-command-store';

/** The bar that turns a description into one command at the shell prompt; it has the keyboard while open. */
export function QuickCommandBar() {
  const { open, text, busy, error, confirming, close, setText, back, generate, insert } = useQuickCommandStore();
  const target = useWriteTarget();
  const giveFocusBack = useFocusReturn(open);

  return (
    <RadixDialog.Root open={open} onOpenChange={(next) => !next && close()}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <RadixDialog.Content
          data-testid="quick-command"
          aria-describedby={undefined}
          onOpenAutoFocus={(event) => {
            event.preventDefault();
            const field = document.getElementById('quick-command-text') as HTMLInputElement | null;
            field?.focus();
            field?.select();
          }}
          // The inserted command waits at the prompt: the keyboard goes back to that terminal, so Enter runs it.
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            giveFocusBack(target.ok ? target.sessionId : null);
          }}
          onEscapeKeyDown={(event) => {
            if (!confirming) return;
            event.preventDefault();
            back();
          }}
          className="fixed left-1/2 top-[12vh] z-50 w-[calc(100vw-2rem)] max-w-xl -translate-x-1/2 rounded-xl border border-line bg-surface p-4 shadow-2xl focus:outline-none"
        >
          <RadixDialog.Title className="flex items-center gap-2 text-sm font-semibold text-ink">
            <Sparkles className="h-4 w-4 text-accent" aria-hidden="true" />
            Quick command
          </RadixDialog.Title>
          <p className="mt-0.5 text-xs text-muted">
            {target.ok ? target.label : 'Focused session'}
            {' · only the command is inserted into the shell'}
          </p>
          {confirming ? (
            <div className="mt-3 space-y-3">
              <p className="text-sm text-ink">This command may be destructive:</p>
              <pre className="overflow-x-auto rounded-md border border-danger/40 bg-danger/10 px-3 py-2 font-mono text-xs text-ink">{confirming}</pre>
              <div className="flex justify-end gap-2">
                <Button variant="secondary" onClick={back}>
                  Back
                </Button>
                <Button variant="danger" onClick={() => void insert(confirming)}>
                  Insert anyway
                </Button>
              </div>
            </div>
          ) : (
            <form
              className="mt-3 space-y-3"
              onSubmit={(event) => {
                event.preventDefault();
                void generate();
              }}
            >
              <input
                id="quick-command-text"
                aria-label="Describe the command you need…"
                placeholder="Describe the command you need…"
                autoComplete="off"
                spellCheck={false}
                value={text}
                onChange={(event) => setText(event.target.value)}
                className="h-10 w-full rounded-md border border-line bg-canvas px-3 text-sm text-ink placeholder:text-subtle focus:outline-none focus:ring-1 focus:ring-accent"
              />
              {error && (
                <div role="alert" className="flex items-center justify-between gap-3 rounded-md bg-danger/10 px-3 py-2 text-xs text-danger">
                  <span>{error}</span>
                  {!busy && (
                    <Button variant="ghost" size="sm" onClick={() => void generate()}>
                      Try again
                    </Button>
                  )}
                </div>
              )}
              <div className="flex justify-end gap-2">
                <Button variant="secondary" onClick={close}>
                  Cancel
                </Button>
                <Button type="submit" disabled={busy || text.trim() === ''}>
                  {busy ? 'Generating…' : 'Insert command'}
                </Button>
              </div>
            </form>
          )}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}
