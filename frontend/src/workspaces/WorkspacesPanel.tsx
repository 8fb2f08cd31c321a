import { useEffect, useState } from 'react';
import { Button } from '../components/ui/button';
import { Field, TextInput } from '../components/ui/field';
import { ConfirmDialog } from '../frame/ConfirmDialog';
import { cn } from '../lib/cn';
import { useSessionStore } from '../sessions/session-store';
import { useWorkspaceStore } from './workspace-store';

/** The named workspaces of the settings' General section. */
export function WorkspacesPanel() {
  const { workspaces, selectedId, name, description, busy, message, refresh, select, startNew, edit, save, remove, open } = useWorkspaceStore();
  const openTabs = useSessionStore((state) => state.tabs.length);
  const [confirming, setConfirming] = useState(false);
  const selected = workspaces.find((w) => w.id === selectedId) ?? null;

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const load = () => {
    if (openTabs > 0) setConfirming(true);
    else void open();
  };

  return (
    <section aria-label="Named workspaces" className="space-y-3 rounded-lg border border-line p-4" data-testid="workspaces-panel">
      <header>
        <h4 className="text-sm font-semibold text-ink">Named workspaces</h4>
        <p className="mt-0.5 text-xs text-muted">Save tab layout, AI threads, and snippet pins. Restore never auto-connects SSH or auto-runs plans.</p>
      </header>
      {workspaces.length > 0 && (
        <ul aria-label="Saved workspaces" className="max-h-40 space-y-0.5 overflow-y-auto">
          {workspaces.map((workspace) => (
            <li key={workspace.id}>
              <button
                type="button"
                aria-pressed={workspace.id === selectedId}
                disabled={busy}
                onClick={() => select(workspace.id)}
                className={cn(
                  'flex w-full items-center justify-between gap-3 rounded-md px-3 py-1.5 text-left text-sm transition-colors',
                  workspace.id === selectedId ? 'bg-raised text-ink' : 'text-muted hover:bg-raised/60 hover:text-ink',
                )}
              >
                <span className="truncate font-medium">{workspace.name}</span>
                <span className="shrink-0 text-xs text-subtle">{`${workspace.snapshot.tabs.length} tabs`}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="grid grid-cols-2 gap-3">
        <Field label="Name" htmlFor="workspace-name">
          <TextInput id="workspace-name" placeholder="Production" value={name} onChange={(event) => edit({ name: event.target.value })} />
        </Field>
        <Field label="Description" htmlFor="workspace-description">
          <TextInput id="workspace-description" placeholder="Optional note" value={description} onChange={(event) => edit({ description: event.target.value })} />
        </Field>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" disabled={busy || name.trim() === ''} onClick={() => void save()}>
          {selected ? 'Update snapshot' : 'Save current'}
        </Button>
        {selected && (
          <>
            <Button size="sm" variant="secondary" disabled={busy} onClick={load}>
              Load
            </Button>
            <Button size="sm" variant="danger-ghost" disabled={busy} onClick={() => void remove()}>
              Remove
            </Button>
          </>
        )}
        <Button size="sm" variant="ghost" disabled={busy} onClick={startNew}>
          New workspace
        </Button>
      </div>
      {message && (
        <p role={message.tone === 'error' ? 'alert' : 'status'} className={cn('text-xs', message.tone === 'error' ? 'text-danger' : 'text-muted')}>
          {message.text}
        </p>
      )}
      <ConfirmDialog
        open={confirming}
        title="Replace open tabs?"
        description={`Loading “${selected?.name ?? ''}” closes the ${openTabs} open ${openTabs === 1 ? 'tab' : 'tabs'}. Their sessions are disconnected unless the workspace shows them too.`}
        confirmLabel="Load workspace"
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          void open();
        }}
      />
    </section>
  );
}
