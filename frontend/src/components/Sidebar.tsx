import { FolderTree, KeyRound, Plus, SquareTerminal } from 'lucide-react';
import { useDialogStore } from '../frame/dialog-store';
import { HostSidebar } from '../hosts/HostSidebar';
import { useBridgeStatusStore } from '../stores/bridge-status-store';
import { Button } from './ui/button';

export function Sidebar() {
  const buildLabel = useBridgeStatusStore((state) => state.buildLabel);
  const openHostEditor = useDialogStore((state) => state.openHostEditor);
  const setGroupManager = useDialogStore((state) => state.setGroupManager);
  const setKeyManager = useDialogStore((state) => state.setKeyManager);
  const setSnippetManager = useDialogStore((state) => state.setSnippetManager);

  return (
    <aside id="workspace-sidebar" aria-label="Connections" className="flex w-72 shrink-0 flex-col border-r border-line bg-surface">
      <div className="flex items-end justify-between gap-2 px-4 pb-3 pt-4">
        <div className="min-w-0">
          <p className="text-2xs font-semibold uppercase tracking-wider text-subtle">Workspace</p>
          <h2 className="mt-0.5 text-sm font-semibold text-ink">Connections</h2>
        </div>
        <div className="flex items-center gap-0.5">
          <Button variant="ghost" size="icon" aria-label="Manage snippets" title="Manage snippets" onClick={() => setSnippetManager(true)}>
            <SquareTerminal className="h-4 w-4" aria-hidden="true" />
          </Button>
          <Button variant="ghost" size="icon" aria-label="Manage keys" title="Manage keys" onClick={() => setKeyManager(true)}>
            <KeyRound className="h-4 w-4" aria-hidden="true" />
          </Button>
          <Button variant="ghost" size="icon" aria-label="Manage groups" title="Manage groups" onClick={() => setGroupManager(true)}>
            <FolderTree className="h-4 w-4" aria-hidden="true" />
          </Button>
          <Button variant="ghost" size="icon" aria-label="Add host" title="Add host" onClick={() => openHostEditor(null)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
          </Button>
        </div>
      </div>
      <HostSidebar />
      <footer className="space-y-0.5 border-t border-line px-4 py-3 text-2xs text-subtle">
        <p>Your server data stays on this device.</p>
        <p>
          {'Build '}
          <span data-testid="build-label" className="font-mono">
            {buildLabel}
          </span>
        </p>
      </footer>
    </aside>
  );
}
