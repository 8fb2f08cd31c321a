import { useEffect, useState } from 'react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, TextInput } from '../components/ui/field';
import { useConnectionStore } from './connection-store';

export function PasswordPrompt() {
  const prompt = useConnectionStore((state) => state.passwordPrompt);
  const busy = useConnectionStore((state) => state.busy);
  const errorLine = useConnectionStore((state) => (state.passwordPrompt ? state.errorByHost[state.passwordPrompt.host.id] : undefined));
  const submit = useConnectionStore((state) => state.submitPassword);
  const cancel = useConnectionStore((state) => state.cancelPassword);
  const [password, setPassword] = useState('');

  // The typed password lives only as long as the prompt is open.
  useEffect(() => {
    if (!prompt) setPassword('');
  }, [prompt]);

  const label = prompt?.host.label || 'this host';
  return (
    <AppDialog
      open={prompt !== null}
      onOpenChange={(open) => !open && cancel()}
      title={`Password for ${label}`}
      description="The password is sent to the remote host for this session and never written to disk."
      size="sm"
      testId="password-prompt"
    >
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (password !== '' && !busy) void submit(password);
        }}
      >
        <Field label="Password" htmlFor="connect-password">
          <TextInput
            id="connect-password"
            type="password"
            autoComplete="off"
            autoFocus
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </Field>
        {errorLine && <AlertLine>{errorLine}</AlertLine>}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={cancel}>
            Cancel
          </Button>
          <Button type="submit" disabled={password === '' || busy}>
            Connect
          </Button>
        </div>
      </form>
    </AppDialog>
  );
}
