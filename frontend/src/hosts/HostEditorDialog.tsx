import { useEffect, useMemo, useState } from 'react';
import { useForm, useWatch } from 'react-hook-form';
import { zodResolver } from '@hookform/resolvers/zod';
import { X } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, Select, TextArea, TextInput } from '../components/ui/field';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import type { AuthMethod, HostInput, SshKey } from '../lib/records';
import { keysList } from '../lib/ssh-commands';
import { AddKeyForm } from '../keys/AddKeyForm';
import { keyOptionLabel, sortKeysByName } from '../keys/key-labels';
import { useSettingsStore } from '../settings/settings-store';
import { addTag, hostFormSchema, hostFormValues, newHostFormValues, type HostFormValues } from './host-form';
import { useSessionStore } from '../sessions/session-store';
import { hostHasTab } from '../sessions/tab-model';
import { useHostStore } from './host-store';

const GENERATE_KEY_OPTION = '__generate__';
const KEY_LIST_FAILED_MESSAGE = 'Could not load saved keys.';

const AUTH_CHOICES: ReadonlyArray<{ value: AuthMethod; label: string }> = [
  { value: 'password', label: 'Password (asked on connect, not stored)' },
  { value: 'key', label: 'Private key (OS keychain)' },
];
// Offered only for a host that already uses the agent, so editing it never changes its method.
const AGENT_CHOICE = { value: 'agent' as const, label: 'SSH agent' };

interface HostEditorDialogProps {
  /** `undefined`: closed; null: a new host; else the id of the host being edited. */
  hostId: string | null | undefined;
  onClose: () => void;
}

interface KeyListState {
  keys: SshKey[];
  loading: boolean;
  error: string | null;
}

export function HostEditorDialog({ hostId, onClose }: HostEditorDialogProps) {
  const open = hostId !== undefined;
  const hosts = useHostStore((state) => state.hosts);
  const groups = useHostStore((state) => state.groups);
  const createHost = useHostStore((state) => state.createHost);
  const updateHost = useHostStore((state) => state.updateHost);
  const deleteHost = useHostStore((state) => state.deleteHost);
  const tabs = useSessionStore((state) => state.tabs);
  const [keyActions, setKeyActions] = useState<HTMLSpanElement | null>(null);
  const settings = useSettingsStore((state) => state.settings);
  const editing = hostId ? hosts.find((host) => host.id === hostId) : undefined;

  const form = useForm<HostFormValues, unknown, HostInput>({
    resolver: zodResolver(hostFormSchema),
    mode: 'onChange',
    defaultValues: newHostFormValues(settings),
  });
  const { register, handleSubmit, reset, setValue, control, formState } = form;
  const authMethod = useWatch({ control, name: 'authMethod' });
  const keyId = useWatch({ control, name: 'keyId' });
  const tags = useWatch({ control, name: 'tags' });

  const [keyList, setKeyList] = useState<KeyListState>({ keys: [], loading: false, error: null });
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const [tagText, setTagText] = useState('');
  const [addingKey, setAddingKey] = useState(false);
  const [agentHost, setAgentHost] = useState(false);

  // Opening resets the form, the message, the delete confirmation and the tag field.
  useEffect(() => {
    if (!open) return;
    const values = editing ? hostFormValues(editing) : newHostFormValues(settings);
    reset(values);
    void form.trigger();
    setAgentHost(values.authMethod === 'agent');
    setMessage(null);
    setConfirmingDelete(false);
    setTagText('');
    setAddingKey(false);
  }, [open, hostId]);

  // The saved keys are asked again whenever the dialog opens or the method changes.
  useEffect(() => {
    if (!open) return;
    let current = true;
    setKeyList((state) => ({ ...state, loading: true, error: null }));
    keysList().then(
      (keys) => current && setKeyList({ keys: sortKeysByName(keys), loading: false, error: null }),
      (error: unknown) => current && setKeyList({ keys: [], loading: false, error: messageOf(error, KEY_LIST_FAILED_MESSAGE) }),
    );
    return () => {
      current = false;
    };
  }, [open, authMethod]);

  // With exactly one saved key and none usable selected, that key is taken.
  useEffect(() => {
    if (authMethod !== 'key' || keyList.loading || keyList.keys.length !== 1) return;
    if (keyId && keyList.keys.some((key) => key.id === keyId)) return;
    const only = keyList.keys[0];
    if (only) setValue('keyId', only.id, { shouldValidate: true });
  }, [authMethod, keyList, keyId, setValue]);

  const sortedGroups = useMemo(
    () => [...groups].sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase())),
    [groups],
  );

  const chooseMethod = (method: AuthMethod) => {
    setValue('authMethod', method, { shouldValidate: true, shouldDirty: true });
    if (method !== 'key') setValue('keyId', null, { shouldValidate: true });
  };

  const commitTag = () => {
    setValue('tags', addTag(tags, tagText), { shouldValidate: true, shouldDirty: true });
    setTagText('');
  };

  const save = handleSubmit(async (input) => {
    setSaving(true);
    setMessage(null);
    try {
      if (editing) await updateHost(editing.id, input);
      else await createHost(input);
      onClose();
    } catch (error) {
      setMessage(messageOf(error, 'Could not save the host.'));
    } finally {
      setSaving(false);
    }
  });

  const remove = async () => {
    if (!editing) return;
    setSaving(true);
    try {
      await deleteHost(editing.id);
      onClose();
    } catch (error) {
      setMessage(messageOf(error, 'Could not delete the host.'));
    } finally {
      setSaving(false);
    }
  };

  const errors = formState.errors;
  const keyKnown = keyId !== null && keyList.keys.some((key) => key.id === keyId);
  const firstKeyEntry = keyList.loading ? 'Loading keys…' : keyList.keys.length === 0 ? 'No saved keys yet' : 'Select a saved key';
  const choices = agentHost ? [...AUTH_CHOICES, AGENT_CHOICE] : AUTH_CHOICES;
  const hasOpenTab = editing ? hostHasTab(tabs, editing.id) : false;

  const footer = (
    <div className="flex w-full flex-wrap items-center justify-end gap-2">
      {editing &&
        (confirmingDelete ? (
          <div className="mr-auto flex flex-wrap items-center gap-2" role="group" aria-label="Confirm delete">
            <span className="text-xs text-danger">
              Delete this host? This cannot be undone.{hasOpenTab ? ' Its open tabs close and their sessions are disconnected.' : ''}
            </span>
            <Button variant="secondary" size="sm" onClick={() => setConfirmingDelete(false)}>
              Cancel
            </Button>
            <Button variant="danger" size="sm" disabled={saving} onClick={() => void remove()}>
              Delete host
            </Button>
          </div>
        ) : (
          <Button variant="danger-ghost" className="mr-auto" onClick={() => setConfirmingDelete(true)}>
            Delete
          </Button>
        ))}
      <Button variant="secondary" onClick={onClose}>
        Cancel
      </Button>
      <Button type="submit" form="host-editor-form" disabled={!formState.isValid || saving}>
        {editing ? 'Save changes' : 'Add host'}
      </Button>
    </div>
  );

  return (
    <AppDialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={editing ? 'Edit host' : 'Add host'}
      description={editing ? 'Update how this host appears in your sidebar.' : 'Save a new connection. Your credentials are never stored in this form.'}
      testId="host-editor"
      footer={footer}
    >
      <form id="host-editor-form" onSubmit={(event) => void save(event)} className="space-y-4" noValidate>
        <Field label="Host label" htmlFor="host-label" message={errors.label?.message}>
          <TextInput id="host-label" placeholder="e.g. Homelab" aria-invalid={!!errors.label} {...register('label')} />
        </Field>
        <div className="grid grid-cols-[1fr_7rem] gap-3">
          <Field label="Username" htmlFor="host-username" message={errors.username?.message}>
            <TextInput id="host-username" placeholder="operator" autoComplete="off" aria-invalid={!!errors.username} {...register('username')} />
          </Field>
          <Field label="Port" htmlFor="host-port" message={errors.port?.message}>
            <TextInput id="host-port" inputMode="numeric" aria-invalid={!!errors.port} {...register('port')} />
          </Field>
        </div>
        <Field label="Address" htmlFor="host-address" message={errors.address?.message}>
          <TextInput id="host-address" placeholder="server.example.com" autoComplete="off" aria-invalid={!!errors.address} {...register('address')} />
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field label="Group" htmlFor="host-group">
            <Select id="host-group" {...register('groupId')}>
              <option value="">Ungrouped</option>
              {sortedGroups.map((group) => (
                <option key={group.id} value={group.id}>
                  {group.name}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="Color" htmlFor="host-color" message={errors.color?.message}>
            <TextInput id="host-color" placeholder="#22D3EE" aria-invalid={!!errors.color} {...register('color')} />
          </Field>
        </div>

        <fieldset className="space-y-2">
          <legend className="mb-1.5 text-xs font-medium text-muted">Authentication</legend>
          <div className="grid gap-2 sm:grid-cols-2">
            {choices.map((choice) => (
              <label
                key={choice.value}
                className={cn(
                  'flex cursor-pointer items-center gap-2.5 rounded-md border px-3 py-2 text-sm transition-colors',
                  authMethod === choice.value ? 'border-accent/60 bg-accent/10 text-ink' : 'border-line text-muted hover:border-subtle/60',
                )}
              >
                <input
                  type="radio"
                  name="host-auth-method"
                  value={choice.value}
                  checked={authMethod === choice.value}
                  onChange={() => chooseMethod(choice.value)}
                  className="accent-[rgb(var(--accent))]"
                />
                {choice.label}
              </label>
            ))}
          </div>
        </fieldset>

        {authMethod === 'key' && (
          <Field label="Private key" htmlFor="host-key" message={keyList.error ?? errors.keyId?.message}>
            <Select
              id="host-key"
              disabled={keyList.loading}
              value={keyId ?? ''}
              aria-invalid={!!errors.keyId}
              onChange={(event) => {
                if (event.target.value === GENERATE_KEY_OPTION) setAddingKey(true);
                else setValue('keyId', event.target.value === '' ? null : event.target.value, { shouldValidate: true, shouldDirty: true });
              }}
            >
              <option value="">{firstKeyEntry}</option>
              {keyId && !keyKnown && !keyList.loading && <option value={keyId}>Previously selected key (no longer available)</option>}
              {keyList.keys.map((key) => (
                <option key={key.id} value={key.id}>
                  {keyOptionLabel(key)}
                </option>
              ))}
              <option value={GENERATE_KEY_OPTION}>Generate or import a key…</option>
            </Select>
          </Field>
        )}

        <Field label="Tags" htmlFor="host-tag" message={errors.tags?.message ?? errors.tags?.root?.message}>
          <div className="flex gap-2">
            <TextInput
              id="host-tag"
              placeholder="Press enter to add a tag"
              value={tagText}
              onChange={(event) => setTagText(event.target.value)}
              onKeyDown={(event) => {
                if (event.key !== 'Enter') return;
                event.preventDefault();
                commitTag();
              }}
            />
            <Button variant="secondary" onClick={commitTag}>
              Add
            </Button>
          </div>
          {tags.length > 0 && (
            <ul className="flex flex-wrap gap-1.5 pt-1" aria-label="Host tags">
              {tags.map((tag) => (
                <li key={tag} className="inline-flex items-center gap-1 rounded-full bg-raised py-0.5 pl-2.5 pr-1 text-xs text-ink">
                  {tag}
                  <button
                    type="button"
                    aria-label={`Remove tag ${tag}`}
                    className="rounded-full px-1 text-muted hover:text-ink"
                    onClick={() => setValue('tags', tags.filter((t) => t !== tag), { shouldValidate: true, shouldDirty: true })}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Field>

        <Field label="Notes" htmlFor="host-notes" message={errors.notes?.message}>
          <TextArea id="host-notes" rows={3} placeholder="Anything to remember about this host" {...register('notes')} />
        </Field>

        {message && <AlertLine>{message}</AlertLine>}

      </form>

      <AppDialog
        open={addingKey}
        onOpenChange={setAddingKey}
        title="Add a key"
        description="Generate a new Ed25519 key or import one you already have. It is saved in the keychain and stays available in Manage keys."
        topmost
        footer={
          <>
            <Button variant="ghost" onClick={() => setAddingKey(false)}>
              <X className="h-3.5 w-3.5" aria-hidden="true" />
              Cancel
            </Button>
            <span ref={setKeyActions} className="contents" />
          </>
        }
      >
        <AddKeyForm
          actionsIn={keyActions}
          onCreated={(key) => {
            setKeyList((state) => ({ ...state, keys: sortKeysByName([...state.keys.filter((k) => k.id !== key.id), key]) }));
            setValue('keyId', key.id, { shouldValidate: true, shouldDirty: true });
            setAddingKey(false);
          }}
        />
      </AppDialog>
    </AppDialog>
  );
}
