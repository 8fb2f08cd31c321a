import { useEffect, useState } from 'react';
import { useForm } from 'react-hook-form';
import { zodResolver } from '@hookform/resolvers/zod';
import { GripVertical, Pencil, Trash2 } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, TextInput } from '../components/ui/field';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import type { Group, GroupInput } from '../lib/records';
import { DEFAULT_GROUP_COLOR, groupFormSchema, isHexColor, type GroupFormValues } from './group-form';
import { HOST_DOT_FALLBACK } from './host-sections';
import { useHostStore } from './host-store';
import { reorderAfterDrop } from './reorder';

const EMPTY_GROUP: GroupFormValues = { name: '', color: '' };

export function GroupManagerDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const groups = useHostStore((state) => state.groups);
  const { createGroup, updateGroup, deleteGroup, reorderGroups } = useHostStore();
  const [editing, setEditing] = useState<Group | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [dragged, setDragged] = useState<string | null>(null);
  const form = useForm<GroupFormValues, unknown, GroupInput>({
    resolver: zodResolver(groupFormSchema),
    mode: 'onBlur',
    defaultValues: EMPTY_GROUP,
  });
  const { register, handleSubmit, reset, setValue, watch, formState } = form;
  const color = watch('color');

  const endEditing = () => {
    setEditing(null);
    reset(EMPTY_GROUP);
  };

  // Closing the dialog ends any editing.
  useEffect(() => {
    if (!open) {
      setEditing(null);
      reset(EMPTY_GROUP);
      setMessage(null);
    }
  }, [open, reset]);

  const submit = handleSubmit(async (input) => {
    setMessage(null);
    try {
      if (editing) await updateGroup(editing.id, input);
      else await createGroup(input);
      endEditing();
    } catch (error) {
      setMessage(messageOf(error, editing ? 'Could not update the group.' : 'Could not create the group.'));
    }
  });

  const remove = async (group: Group) => {
    setMessage(null);
    try {
      await deleteGroup(group.id);
      if (editing?.id === group.id) endEditing();
    } catch (error) {
      setMessage(messageOf(error, 'Could not delete the group.'));
    }
  };

  const drop = async (targetId: string) => {
    const order = dragged ? reorderAfterDrop(groups, dragged, targetId) : null;
    setDragged(null);
    if (!order) return;
    try {
      await reorderGroups(order);
    } catch (error) {
      setMessage(messageOf(error, 'Could not reorder groups.'));
    }
  };

  const ordered = [...groups].sort((a, b) => a.sortOrder - b.sortOrder);
  const nameField = register('name');

  return (
    <AppDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Workspace groups"
      description="Organize hosts by team or environment. Drag a row to change its order."
      testId="group-manager"
    >
      <form onSubmit={(event) => void submit(event)} className="space-y-3 rounded-lg border border-line p-4" noValidate>
        <div className="grid grid-cols-[1fr_10rem] gap-3">
          <Field label={editing ? 'Rename group' : 'Group name'} htmlFor="group-name">
            <TextInput
              id="group-name"
              placeholder="e.g. Production"
              aria-invalid={!!formState.errors.name}
              aria-describedby="group-form-messages"
              {...nameField}
            />
          </Field>
          <Field label="Color" htmlFor="group-color">
            <div className="flex gap-2">
              <input
                type="color"
                aria-label="Pick group color"
                title="Pick group color"
                value={isHexColor(color) ? color.trim().toLowerCase() : DEFAULT_GROUP_COLOR.toLowerCase()}
                onChange={(event) => setValue('color', event.target.value.toUpperCase(), { shouldValidate: true })}
                className="h-9 w-10 shrink-0 cursor-pointer rounded-md border border-line bg-canvas p-1"
              />
              <TextInput
                id="group-color"
                placeholder="#22D3EE"
                aria-invalid={!!formState.errors.color}
                aria-describedby="group-form-messages"
                {...register('color')}
              />
            </div>
          </Field>
        </div>
        {/* Room for both messages is always kept, so a message that comes or goes on blur never
            moves the buttons away from a click that is under way. */}
        <div id="group-form-messages" className="min-h-8 text-xs leading-4 text-danger" data-testid="group-form-messages">
          {formState.errors.name?.message && <p>{formState.errors.name.message}</p>}
          {formState.errors.color?.message && <p>{formState.errors.color.message}</p>}
        </div>
        <div className="flex justify-end gap-2">
          {editing ? (
            <>
              <Button variant="secondary" onClick={endEditing}>
                Cancel
              </Button>
              <Button type="submit" disabled={formState.isSubmitting}>
                Save
              </Button>
            </>
          ) : (
            <Button type="submit" disabled={formState.isSubmitting}>
              Add group
            </Button>
          )}
        </div>
      </form>

      {message && <AlertLine className="mt-3">{message}</AlertLine>}

      <h3 className="mb-2 mt-5 text-xs font-semibold uppercase tracking-wider text-subtle">Groups</h3>
      {ordered.length === 0 ? (
        <p className="text-sm text-subtle">No groups yet. Add one above to get started.</p>
      ) : (
        <ul className="space-y-1" aria-label="Groups">
          {ordered.map((group) => (
            <li
              key={group.id}
              draggable
              onDragStart={(event) => {
                event.dataTransfer.effectAllowed = 'move';
                event.dataTransfer.setData('text/plain', group.id);
                setDragged(group.id);
              }}
              onDragEnd={() => setDragged(null)}
              onDragOver={(event) => event.preventDefault()}
              onDrop={(event) => {
                event.preventDefault();
                void drop(group.id);
              }}
              className={cn(
                'flex items-center gap-2 rounded-md border border-line bg-canvas px-2 py-1.5',
                dragged === group.id && 'opacity-50',
                editing?.id === group.id && 'border-accent/60',
              )}
            >
              <GripVertical className="h-4 w-4 shrink-0 cursor-grab text-subtle" aria-hidden="true" />
              <span aria-hidden="true" className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: group.color ?? HOST_DOT_FALLBACK }} />
              <span className="min-w-0 flex-1 truncate text-sm text-ink">{group.name}</span>
              <Button
                variant="ghost"
                size="icon-sm"
                aria-label={`Edit ${group.name}`}
                title={`Edit ${group.name}`}
                onClick={() => {
                  setEditing(group);
                  reset({ name: group.name, color: group.color ?? '' });
                }}
              >
                <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
              </Button>
              <Button
                variant="danger-ghost"
                size="icon-sm"
                aria-label={`Delete ${group.name}`}
                title={`Delete ${group.name}`}
                onClick={() => void remove(group)}
              >
                <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
              </Button>
            </li>
          ))}
        </ul>
      )}
    </AppDialog>
  );
}
