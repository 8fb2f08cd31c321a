import { useEffect, useMemo, useState, type KeyboardEvent } from 'react';
import { Pencil, Pin, PinOff, Play, Trash2 } from 'lucide-react';
import { create } from 'zustand';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, Select, TextArea, TextInput } from '../components/ui/field';
import { VirtualList } from '../components/ui/virtual-list';
import { useDialogStore } from '../frame/dialog-store';
import { messageOf } from '../lib/command-error';
import type { Snippet } from '../lib/records';
import {
  addSnippetTag,
  EMPTY_SNIPPET_FORM,
  formOfSnippet,
  snippetFieldError,
  snippetFormErrors,
  snippetInputOf,
  type SnippetField,
  type SnippetFormErrors,
  type SnippetFormValues,
} from './snippet-form';
import { filterSnippets, firstLine, snippetTags } from './snippet-rules';
import { SNIPPET_SAVE_FAILED, useSnippetStore } from './snippet-store';

const ALL_TAGS = '__all__';
const ROW_HEIGHT = 56;

// The form lives in a tiny store so a row's "Edit" can fill it without threading callbacks.
interface FormState {
  editingId: string | null;
  values: SnippetFormValues;
  errors: SnippetFormErrors;
  edit: (snippet: Snippet) => void;
  reset: () => void;
}

const useSnippetManagerForm = create<FormState>()((set) => ({
  editingId: null,
  values: { ...EMPTY_SNIPPET_FORM, tags: [] },
  errors: {},
  edit: (snippet) => set({ editingId: snippet.id, values: formOfSnippet(snippet), errors: {} }),
  reset: () => set({ editingId: null, values: { ...EMPTY_SNIPPET_FORM, tags: [] }, errors: {} }),
}));

function SnippetRow({ snippet, pinned }: { snippet: Snippet; pinned: boolean }) {
  const { togglePin, deleteSnippet } = useSnippetStore.getState();
  const { setSnippetManager, setSnippetRun } = useDialogStore.getState();
  const edit = useSnippetManagerForm((state) => state.edit);
  const remove = () => {
    if (!window.confirm(`Delete snippet “${snippet.name}”? This cannot be undone.`)) return;
    void deleteSnippet(snippet.id).catch(() => undefined);
  };
  return (
    <div data-testid="snippet-row" className="flex h-full items-center gap-2 border-b border-line/60 px-1">
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium text-ink">{snippet.name}</p>
        <p className="truncate font-mono text-xs text-muted">{firstLine(snippet.command)}</p>
      </div>
      <Button variant="ghost" size="icon-sm" aria-label={`Pin ${snippet.name}`} aria-pressed={pinned} title={pinned ? 'Unpin from workspace' : 'Pin for workspace'} onClick={() => togglePin(snippet.id)}>
        {pinned ? <PinOff className="h-3.5 w-3.5" aria-hidden="true" /> : <Pin className="h-3.5 w-3.5" aria-hidden="true" />}
      </Button>
      <Button
        variant="ghost"
        size="icon-sm"
        aria-label={`Run ${snippet.name}`}
        title="Run"
        onClick={() => {
          setSnippetManager(false);
          setSnippetRun(snippet.id);
        }}
      >
        <Play className="h-3.5 w-3.5" aria-hidden="true" />
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label={`Edit ${snippet.name}`} title="Edit" onClick={() => edit(snippet)}>
        <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
      </Button>
      <Button variant="danger-ghost" size="icon-sm" aria-label={`Delete ${snippet.name}`} title="Delete" onClick={remove}>
        <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
      </Button>
    </div>
  );
}

export function SnippetManagerDialog() {
  const open = useDialogStore((state) => state.snippetManager);
  const setOpen = useDialogStore((state) => state.setSnippetManager);
  const snippets = useSnippetStore((state) => state.snippets);
  const pinnedIds = useSnippetStore((state) => state.pinnedIds);
  const { editingId, values, errors, reset } = useSnippetManagerForm();
  const [query, setQuery] = useState('');
  const [tag, setTag] = useState<string | null>(null);
  const [tagText, setTagText] = useState('');
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!open) return;
    reset();
    setTagText('');
    setFailure(null);
  }, [open, reset]);

  const shown = useMemo(() => filterSnippets(snippets, query, tag), [snippets, query, tag]);
  const tags = useMemo(() => snippetTags(snippets), [snippets]);

  const change = (patch: Partial<SnippetFormValues>) => useSnippetManagerForm.setState((state) => ({ values: { ...state.values, ...patch } }));
  const check = (field: SnippetField) =>
    useSnippetManagerForm.setState((state) => ({ errors: { ...state.errors, [field]: snippetFieldError(field, state.values) } }));
  const addTag = () => {
    change({ tags: addSnippetTag(values.tags, tagText) });
    setTagText('');
  };
  const onTagKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    addTag();
  };

  const save = async () => {
    const found = snippetFormErrors(values);
    useSnippetManagerForm.setState({ errors: found });
    if (Object.keys(found).length > 0) return;
    setSaving(true);
    setFailure(null);
    try {
      const input = snippetInputOf(values);
      const store = useSnippetStore.getState();
      if (editingId) await store.updateSnippet(editingId, input);
      else await store.createSnippet(input);
      reset();
      setTagText('');
    } catch (error) {
      setFailure(messageOf(error, SNIPPET_SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  return (
    <AppDialog
      open={open}
      onOpenChange={setOpen}
      title="Snippets"
      description="Save reusable commands. Use $1, $2… for placeholders that prompt before run."
      size="lg"
      testId="snippet-manager"
    >
      <div className="grid gap-6 md:grid-cols-[1fr_1.1fr]">
        <form
          aria-label={editingId ? 'Edit snippet' : 'New snippet'}
          className="space-y-3"
          onSubmit={(event) => {
            event.preventDefault();
            void save();
          }}
        >
          <h3 className="text-sm font-semibold text-ink">{editingId ? 'Edit snippet' : 'New snippet'}</h3>
          <Field label="Name" htmlFor="snippet-name" message={errors.name}>
            <TextInput id="snippet-name" placeholder="Restart nginx" value={values.name} aria-invalid={!!errors.name} onChange={(e) => change({ name: e.target.value })} onBlur={() => check('name')} />
          </Field>
          <Field label="Command" htmlFor="snippet-command" message={errors.command}>
            <TextArea
              id="snippet-command"
              rows={4}
              spellCheck={false}
              className="font-mono text-xs"
              placeholder="sudo systemctl restart $1"
              value={values.command}
              aria-invalid={!!errors.command}
              onChange={(e) => change({ command: e.target.value })}
              onBlur={() => check('command')}
            />
          </Field>
          <Field label="Description" htmlFor="snippet-description" message={errors.description}>
            <TextInput id="snippet-description" placeholder="Optional notes" value={values.description} aria-invalid={!!errors.description} onChange={(e) => change({ description: e.target.value })} onBlur={() => check('description')} />
          </Field>
          <Field label="Tags" htmlFor="snippet-tag" message={errors.tags}>
            <div className="flex flex-wrap gap-1.5">
              {values.tags.map((t) => (
                <span key={t} className="inline-flex items-center gap-1 rounded-md bg-raised px-2 py-0.5 text-xs text-ink">
                  {t}
                  <button type="button" aria-label={`Remove tag ${t}`} className="text-subtle hover:text-ink" onClick={() => change({ tags: values.tags.filter((x) => x !== t) })}>
                    ×
                  </button>
                </span>
              ))}
            </div>
            <div className="flex gap-2">
              <TextInput id="snippet-tag" placeholder="Add tag" value={tagText} onChange={(e) => setTagText(e.target.value)} onKeyDown={onTagKey} />
              <Button variant="secondary" onClick={addTag}>
                Add
              </Button>
            </div>
          </Field>
          {failure && <AlertLine>{failure}</AlertLine>}
          <div className="flex justify-end gap-2">
            {editingId ? (
              <>
                <Button variant="secondary" onClick={reset}>
                  Cancel
                </Button>
                <Button type="submit" disabled={saving}>
                  Save snippet
                </Button>
              </>
            ) : (
              <Button type="submit" disabled={saving}>
                Add snippet
              </Button>
            )}
          </div>
        </form>
        <section aria-label="Saved snippets" className="flex min-w-0 flex-col gap-2">
          <div className="flex gap-2">
            <TextInput type="search" aria-label="Search snippets" placeholder="Search snippets" value={query} onChange={(e) => setQuery(e.target.value)} />
            <Select aria-label="Filter by tag" wrapperClassName="w-36 shrink-0" value={tag ?? ALL_TAGS} onChange={(e) => setTag(e.target.value === ALL_TAGS ? null : e.target.value)}>
              <option value={ALL_TAGS}>All tags</option>
              {tags.map((t) => (
                <option key={t} value={t}>
                  {t}
                </option>
              ))}
            </Select>
          </div>
          <h3 className="text-xs font-medium text-muted">Saved snippets</h3>
          {shown.length === 0 ? (
            <p className="py-6 text-center text-sm text-subtle">No snippets yet.</p>
          ) : (
            <VirtualList
              role="list"
              aria-label="Saved snippets"
              className="max-h-80"
              count={shown.length}
              rowHeight={ROW_HEIGHT}
              rowKey={(index) => shown[index]!.id}
              renderRow={(index) => <SnippetRow snippet={shown[index]!} pinned={pinnedIds.includes(shown[index]!.id)} />}
            />
          )}
        </section>
      </div>
    </AppDialog>
  );
}
