import { PanelLeft } from 'lucide-react';
import { markUrl } from '../app/brand-images';
import { useViewStateStore } from '../stores/view-state-store';
import { Button } from './ui/button';

export function TopBar() {
  const toggleSidebar = useViewStateStore((state) => state.toggleSidebar);
  const sidebarCollapsed = useViewStateStore((state) => state.sidebarCollapsed);

  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line bg-surface px-3">
      <Button
        variant="ghost"
        size="icon"
        aria-label="Toggle sidebar"
        title="Toggle sidebar"
        aria-expanded={!sidebarCollapsed}
        aria-controls="workspace-sidebar"
        onClick={toggleSidebar}
      >
        <PanelLeft className="h-4 w-4" aria-hidden="true" />
      </Button>
      <img src={markUrl} alt="" width={28} height={28} className="h-7 w-7 select-none" draggable={false} />
      <div className="min-w-0 leading-tight">
        <p className="truncate text-sm font-semibold text-ink">Korvelt Terminal</p>
        <p className="truncate text-2xs text-muted">Local-first SSH workspace</p>
      </div>
    </header>
  );
}
