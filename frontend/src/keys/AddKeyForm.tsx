import { useId, useRef, useState, type ChangeEvent } from 'react';
import { createPortal } from 'react-dom';
import { FileKey, Sparkles, Upload, X } from 'lucide-react';
import { Button } from '../components/ui/button';
import { AlertLine, Field, TextArea, TextInput } from '../components/ui/field';
import { notify } from '../frame/notification-store';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import type { SshKey } from '../lib/records';
import { keysCreate, keysImport } from '../lib/ssh-commands';
import {
  isPublicKeyFileName,
  keyFileTextError,
  KEY_TOO_LARGE_MESSAGE,
  MAX_KEY_TEXT_LENGTH,
  PUBLIC_KEY_FILE_MESSAGE,
  readFileText,
  suggestedKeyName,
  UNREADABLE_KEY_FILE_MESSAGE,
} from './key-file';

export const KEY_ACTION_FAILED_MESSAGE = 'The key action failed.';
const NAME_FIRST_MESSAGE = 'Give the key a name first.';
const CONTENTS_FIRST_MESSAGE = 'Paste a private key or choose a key file first.';
const KEY_PLACEHOLDER = '-----BEGIN OPENSSH PRIVATE KEY-----\n…\n-----END OPENSSH PRIVATE KEY-----';

type Mode = 'generate' | 'import';

export type KeyOrigin = 'generated' | 'imported';

interface AddKeyFormProps {
  onCreated: (key: SshKey, origin: KeyOrigin) => void;
  generateLabel?: string;
  importLabel?: string;
  /** Where the action button goes, such as a dialog's footer; in the form itself without one. */
  actionsIn?: HTMLElement | null;
}

/** Generates an Ed25519 pair in the core or imports a private key; the private half goes to the keychain. */
export function AddKeyForm({ onCreated, generateLabel = 'Generate key', importLabel = 'Import key', actionsIn }: AddKeyFormProps) {
  const id = useId();
  const fileInput = useRef<HTMLInputElement>(null);
  const [mode, setMode] = useState<Mode>('generate');
  const [name, setName] = useState('');
  const [contents, setContents] = useState('');
  const [fileName, setFileName] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [working, setWorking] = useState(false);

  const clearFile = () => {
    setFileName(null);
    setContents('');
    if (fileInput.current) fileInput.current.value = '';
  };

  const chooseFile = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    if (!file) return;
    setMessage(null);
    const refusal = isPublicKeyFileName(file.name)
      ? PUBLIC_KEY_FILE_MESSAGE
      : file.size > MAX_KEY_TEXT_LENGTH
        ? KEY_TOO_LARGE_MESSAGE
        : null;
    if (refusal) {
      setMessage(refusal);
      clearFile();
      return;
    }
    setWorking(true);
    try {
      const text = await readFileText(file);
      const problem = keyFileTextError(text);
      if (problem) {
        setMessage(problem);
        clearFile();
        return;
      }
      setContents(text);
      setFileName(file.name);
      setName((current) => (current.trim() === '' ? suggestedKeyName(file.name) : current));
    } catch {
      setMessage(UNREADABLE_KEY_FILE_MESSAGE);
      clearFile();
    } finally {
      setWorking(false);
    }
  };

  const submit = async () => {
    setMessage(null);
    const trimmedName = name.trim();
    if (trimmedName === '') return setMessage(NAME_FIRST_MESSAGE);
    if (mode === 'import' && contents.trim() === '') return setMessage(CONTENTS_FIRST_MESSAGE);
    setWorking(true);
    try {
      const key = mode === 'generate' ? await keysCreate(trimmedName) : await keysImport(trimmedName, contents.trim());
      setName('');
      clearFile();
      notify({
        title: mode === 'generate' ? 'Key generated' : 'Key imported',
        description: `${key.name} is saved in the keychain.`,
        tone: 'success',
      });
      onCreated(key, mode === 'generate' ? 'generated' : 'imported');
    } catch (error) {
      setMessage(messageOf(error, KEY_ACTION_FAILED_MESSAGE));
    } finally {
      setWorking(false);
    }
  };

  const modeButton = (value: Mode, label: string, Icon: typeof Sparkles) => (
    <button
      type="button"
      aria-pressed={mode === value}
      onClick={() => {
        setMode(value);
        setMessage(null);
      }}
      className={cn(
        'flex flex-1 items-center justify-center gap-2 rounded-md px-3 py-1.5 text-xs font-medium transition-colors',
        mode === value ? 'bg-surface text-ink shadow-sm ring-1 ring-line' : 'text-muted hover:text-ink',
      )}
    >
      <Icon className="h-3.5 w-3.5" aria-hidden="true" />
      {label}
    </button>
  );

  const action = (
    <Button type="submit" form={`${id}-form`} disabled={working}>
      {mode === 'generate' ? generateLabel : importLabel}
    </Button>
  );

  return (
    <form
      id={`${id}-form`}
      className="space-y-4"
      data-testid="add-key-form"
      onSubmit={(event) => {
        event.preventDefault();
        event.stopPropagation();
        void submit();
      }}
    >
      <div role="group" aria-label="How to add a key" className="flex gap-1 rounded-lg bg-canvas p-1">
        {modeButton('generate', 'Generate Ed25519', Sparkles)}
        {modeButton('import', 'Import existing', Upload)}
      </div>
      <Field label="Display name" htmlFor={`${id}-name`}>
        <TextInput id={`${id}-name`} placeholder="e.g. work-laptop" value={name} onChange={(event) => setName(event.target.value)} />
      </Field>
      {mode === 'import' && (
        <div className="space-y-3">
          <div className="flex flex-wrap items-center gap-2">
            <input ref={fileInput} type="file" className="sr-only" id={`${id}-file`} onChange={(event) => void chooseFile(event)} tabIndex={-1} />
            <Button variant="secondary" size="sm" onClick={() => fileInput.current?.click()} disabled={working}>
              <FileKey className="h-3.5 w-3.5" aria-hidden="true" />
              Choose key file
            </Button>
            {fileName ? (
              <span className="flex min-w-0 items-center gap-1 text-xs text-ink">
                <span className="truncate font-mono">{fileName}</span>
                <Button variant="ghost" size="sm" className="h-6 px-1.5" onClick={clearFile}>
                  <X className="h-3 w-3" aria-hidden="true" />
                  Clear
                </Button>
              </span>
            ) : (
              <span className="text-xs text-subtle">or paste the key below</span>
            )}
          </div>
          <p className="text-xs leading-5 text-subtle">
            Choose the private key file (often named id_ed25519 / id_rsa with no extension). Do not select the .pub file.
          </p>
          <Field label="Private key contents" htmlFor={`${id}-contents`}>
            <TextArea
              id={`${id}-contents`}
              rows={6}
              spellCheck={false}
              className="font-mono text-xs"
              placeholder={KEY_PLACEHOLDER}
              value={contents}
              onChange={(event) => {
                const pasted = event.target.value;
                const tooLarge = pasted.length > MAX_KEY_TEXT_LENGTH;
                if (tooLarge) setMessage(KEY_TOO_LARGE_MESSAGE);
                setContents(tooLarge ? '' : pasted);
                setFileName(null);
              }}
            />
          </Field>
        </div>
      )}
      {message && <AlertLine>{message}</AlertLine>}
      {actionsIn ? createPortal(action, actionsIn) : <div className="flex justify-end">{action}</div>}
    </form>
  );
}
