import { useBridgeStatusStore } from '../stores/bridge-status-store';
import { useHostStore } from '../hosts/host-store';
import { countText } from '../lib/count-text';

// What the grey mark stands for: nothing of this workspace goes to a cloud, whatever the sessions do.
export const NO_CLOUD_TEXT = 'No cloud sync';

export function StatusBar() {
  const healthText = useBridgeStatusStore((state) => state.healthText);
  const hostCount = useHostStore((state) => state.hosts.length);
  const groupCount = useHostStore((state) => state.groups.length);

  return (
    <footer className="flex h-8 shrink-0 items-center gap-4 border-t border-line bg-surface px-3 text-2xs text-muted">
      <span className="inline-flex shrink-0 items-center gap-1.5" title="Hosts, keys, snippets and settings stay on this device." data-testid="cloud-state">
        <span aria-hidden="true" className="h-2 w-2 rounded-full bg-subtle" />
        {NO_CLOUD_TEXT}
      </span>
      <span data-testid="health-text" className="min-w-0 flex-1 truncate" role="status">
        {healthText}
      </span>
      <span className="shrink-0 tabular-nums" data-testid="host-count">
        {countText(hostCount, 'host')}
      </span>
      <span className="shrink-0 tabular-nums">{countText(groupCount, 'group')}</span>
    </footer>
  );
}
