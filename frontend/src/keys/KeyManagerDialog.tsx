import { useCallback, useEffect, useState } from 'react';
import { Copy, KeyRound, Trash2 } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, TextArea, TextInput } from '../components/ui/field';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { notify } from '../frame/notification-store';
import { copyText } from '../lib/clipboard';
import { messageOf } from '../lib/command-error';
import type { SshKey } from '../lib/records';
import { keysDelete, keysList, keysPublicKey, keysRename } from '../lib/ssh-commands';
import { AddKeyForm, KEY_ACTION_FAILED_MESSAGE, type KeyOrigin } from './AddKeyForm';
import { algorithmLabel } from './key-labels';

export const DELETE_KEY_DESCRIPTION =
  'Its private half is removed from the keychain. A key generated here exists nowhere else, so it cannot be restored.';

export const COPY_PUBLIC_KEY_LABEL = 'Copy public key';
export const CLIPBOARD_REFUSED_MESSAGE = 'The clipboard did not take the public key. Select it and copy it by hand.';
const NEW_KEY_HINT =
  'Add this line to ~/.ssh/authorized_keys on each server that should accept the key. "Copy public key" in the list gives it again later.';

interface KeyRowProps {
  entry: SshKey;
  onRename: (name: string) => void;
  onDelete: () => void;
  onCopy: () => void;
}

function KeyRow({ entry, onRename, onDelete, onCopy }: KeyRowProps) {
  const [name, setName] = useState(entry.name);
  useEffect(() => setName(entry.name), [entry.name]);
  return (
    <li className="rounded-lg border border-line bg-canvas p-3" data-testid="key-row">
      <div className="flex items-center gap-2">
        <KeyRound className="h-4 w-4 shrink-0 text-subtle" aria-hidden="true" />
        <TextInput
          aria-label={`Name of ${entry.name}`}
          value={name}
          className="h-8 flex-1"
          onChange={(event) => setName(event.target.value)}
          onBlur={() => {
            const trimmed = name.trim();
            if (trimmed !== '' && trimmed !== entry.name) onRename(trimmed);
            else setName(entry.name);
          }}
        />
        <Button variant="danger-ghost" size="sm" aria-label={`Delete ${entry.name}`} title={`Delete ${entry.name}`} onClick={onDelete}>
          <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
        </Button>
      </div>
      <div className="mt-2 flex items-center gap-2">
        <p className="min-w-0 flex-1 break-all font-mono text-2xs text-muted">
          {algorithmLabel(entry.algorithm)} · {entry.fingerprint}
        </p>
        <Button variant="ghost" size="sm" aria-label={`${COPY_PUBLIC_KEY_LABEL} of ${entry.name}`} onClick={onCopy}>
          <Copy className="h-3.5 w-3.5" aria-hidden="true" />
          {COPY_PUBLIC_KEY_LABEL}
        </Button>
      </div>
      {!entry.keychainAvailable && (
        <p className="mt-1.5 text-xs text-warning">Private key missing from the keychain. Import the same file to restore it.</p>
      )}
    </li>
  );
}

export function KeyManagerDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const [keys, setKeys] = useState<SshKey[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<SshKey | null>(null);
  const [actions, setActions] = useState<HTMLSpanElement | null>(null);
  // Public lines read ahead, so a click copies at once, inside the gesture the clipboard asks for.
  const [publicKeys, setPublicKeys] = useState<Record<string, string>>({});
  // The key just generated, shown with its public line until the dialog closes.
  const [generated, setGenerated] = useState<{ key: SshKey; publicKey: string } | null>(null);

  const readPublicKeys = useCallback(async (listed: SshKey[]) => {
    const lines = await Promise.all(listed.map((entry) => keysPublicKey(entry.id).then((line) => [entry.id, line] as const, () => null)));
    setPublicKeys(Object.fromEntries(lines.filter((line) => line !== null)));
  }, []);

  const run = useCallback(
    async (action: () => Promise<unknown>) => {
      try {
        setError(null);
        await action();
        const listed = await keysList();
        setKeys(listed);
        void readPublicKeys(listed);
      } catch (failure) {
        setError(messageOf(failure, KEY_ACTION_FAILED_MESSAGE));
      }
    },
    [readPublicKeys],
  );

  useEffect(() => {
    if (open) void run(async () => undefined);
    else {
      setDeleting(null);
      setGenerated(null);
    }
  }, [open, run]);

  const copyPublicKey = async (entry: SshKey, known?: string) => {
    setError(null);
    try {
      const line = known ?? publicKeys[entry.id] ?? (entry.publicKey || (await keysPublicKey(entry.id)));
      if (!(await copyText(line))) return setError(CLIPBOARD_REFUSED_MESSAGE);
      notify({ title: 'Public key copied', description: `The public key of ${entry.name} is on the clipboard.`, tone: 'success' });
    } catch (failure) {
      setError(messageOf(failure, KEY_ACTION_FAILED_MESSAGE));
    }
  };

  const created = (key: SshKey, origin: KeyOrigin) => {
    setGenerated(null);
    void run(async () => {
      if (origin !== 'generated') return;
      setGenerated({ key, publicKey: await keysPublicKey(key.id).catch(() => key.publicKey) });
    });
  };

  return (
    <AppDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Manage keys"
      description="Private keys live in the operating system's keychain. Korvelt never stores them in the database or logs. If a listed key cannot connect after a reboot, import the same private key file again — Korvelt will restore it instead of creating a duplicate."
      testId="key-manager"
      footer={
        <>
          <span ref={setActions} className="contents" />
          <Button variant="secondary" onClick={() => onOpenChange(false)}>
            Close
          </Button>
        </>
      }
    >
      <div className="space-y-5">
        {error && <AlertLine>{error}</AlertLine>}
        <div className="rounded-lg border border-line p-4">
          <AddKeyForm onCreated={created} actionsIn={actions} />
        </div>
        {generated && (
          <section aria-label={`Public key of ${generated.key.name}`} className="space-y-2 rounded-lg border border-accent/40 bg-accent/5 p-4" data-testid="generated-public-key">
            <div className="flex items-center gap-2">
              <h3 className="min-w-0 flex-1 truncate text-sm font-semibold text-ink">Public key of {generated.key.name}</h3>
              <Button size="sm" onClick={() => void copyPublicKey(generated.key, generated.publicKey)}>
                <Copy className="h-3.5 w-3.5" aria-hidden="true" />
                {COPY_PUBLIC_KEY_LABEL}
              </Button>
            </div>
            <TextArea
              readOnly
              rows={3}
              aria-label={`Public key line of ${generated.key.name}`}
              value={generated.publicKey}
              className="font-mono text-2xs"
              onFocus={(event) => event.currentTarget.select()}
            />
            <p className="text-xs text-muted">{NEW_KEY_HINT}</p>
          </section>
        )}
        {keys.length === 0 ? (
          <p className="text-center text-sm text-subtle">No keys yet.</p>
        ) : (
          <ul className="space-y-2" aria-label="Saved keys">
            {keys.map((entry) => (
              <KeyRow
                key={entry.id}
                entry={entry}
                onRename={(name) => void run(() => keysRename(entry.id, name))}
                onDelete={() => setDeleting(entry)}
                onCopy={() => void copyPublicKey(entry)}
              />
            ))}
          </ul>
        )}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title={`Delete ${deleting?.name ?? 'key'}?`}
        description={DELETE_KEY_DESCRIPTION}
        confirmLabel="Delete key"
        danger
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          const entry = deleting;
          setDeleting(null);
          if (entry) void run(() => keysDelete(entry.id));
        }}
      />
    </AppDialog>
  );
}
