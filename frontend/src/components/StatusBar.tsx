import { useBridgeStatusStore } from '../stores/bridge-status-store';
import { useHostStore } from '../hosts/host-store';

function countLabel(count: number, singular: string, plural: string): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

export function StatusBar() {
  const healthText = useBridgeStatusStore((state) => state.healthText);
  const hostCount = useHostStore((state) => state.hosts.length);
  const groupCount = useHostStore((state) => state.groups.length);

  return (
    <footer className="flex h-8 shrink-0 items-center gap-4 border-t border-line bg-surface px-3 text-2xs text-muted">
      <span className="inline-flex shrink-0 items-center gap-1.5">
        <span aria-hidden="true" className="h-2 w-2 rounded-full bg-subtle" />
        {' Offline'}
      </span>
      <span data-testid="health-text" className="min-w-0 flex-1 truncate" role="status">
        {healthText}
      </span>
      <span className="shrink-0 tabular-nums" data-testid="host-count">
        {countLabel(hostCount, 'host', 'hosts')}
      </span>
      <span className="shrink-0 tabular-nums">{countLabel(groupCount, 'group', 'groups')}</span>
    </footer>
  );
}
