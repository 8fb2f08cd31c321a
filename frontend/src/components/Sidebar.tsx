import { useBridgeStatusStore } from '../stores/bridge-status-store';

export function Sidebar() {
  const buildLabel = useBridgeStatusStore((state) => state.buildLabel);

  return (
    <aside
      id="workspace-sidebar"
      aria-label="Connections"
      className="flex w-72 shrink-0 flex-col border-r border-line bg-surface"
    >
      <div className="px-4 pb-3 pt-4">
        <p className="text-2xs font-semibold uppercase tracking-wider text-subtle">Workspace</p>
        <h2 className="mt-0.5 text-sm font-semibold text-ink">Connections</h2>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-2" />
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
