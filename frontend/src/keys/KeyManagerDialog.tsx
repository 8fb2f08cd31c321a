import { useCallback, useEffect, useState } from 'react';
import { KeyRound, Trash2 } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, TextInput } from '../components/ui/field';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { messageOf } from '../lib/command-error';
import type { SshKey } from '../lib/records';
import { keysDelete, keysList, keysRename } from '../lib/ssh-commands';
import { AddKeyForm, KEY_ACTION_FAILED_MESSAGE } from './AddKeyForm';
import { algorithmLabel } from './key-labels';

export const DELETE_KEY_DESCRIPTION =
  'Its private half is removed from the keychain. A key generated here exists nowhere else, so it cannot be restored.';

function KeyRow({ entry, onRename, onDelete }: { entry: SshKey; onRename: (name: string) => void; onDelete: () => void }) {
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
      <p className="mt-2 break-all font-mono text-2xs text-muted">
        {algorithmLabel(entry.algorithm)} · {entry.fingerprint}
      </p>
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

  const run = useCallback(async (action: () => Promise<unknown>) => {
    try {
      setError(null);
      await action();
      setKeys(await keysList());
    } catch (failure) {
      setError(messageOf(failure, KEY_ACTION_FAILED_MESSAGE));
    }
  }, []);

  useEffect(() => {
    if (open) void run(async () => undefined);
    else setDeleting(null);
  }, [open, run]);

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
          <AddKeyForm onCreated={() => void run(async () => undefined)} actionsIn={actions} />
        </div>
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
