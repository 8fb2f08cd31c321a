import { useBridgeStatusStore } from '../stores/bridge-status-store';

function countLabel(count: number, singular: string, plural: string): string {
  return `${count} ${count === 1 ? singular : plural}`;
}

interface StatusBarProps {
  hostCount: number;
  groupCount: number;
}

export function StatusBar({ hostCount, groupCount }: StatusBarProps) {
  const healthText = useBridgeStatusStore((state) => state.healthText);

  return (
    <footer className="flex h-8 shrink-0 items-center gap-4 border-t border-line bg-surface px-3 text-2xs text-muted">
      <span className="inline-flex shrink-0 items-center gap-1.5">
        <span aria-hidden="true" className="h-2 w-2 rounded-full bg-subtle" />
        {' Offline'}
      </span>
      <span data-testid="health-text" className="min-w-0 flex-1 truncate" role="status">
        {healthText}
      </span>
      <span className="shrink-0 tabular-nums">{countLabel(hostCount, 'host', 'hosts')}</span>
      <span className="shrink-0 tabular-nums">{countLabel(groupCount, 'group', 'groups')}</span>
    </footer>
  );
}
