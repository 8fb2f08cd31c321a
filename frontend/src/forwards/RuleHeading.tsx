import type { PortForwardRule } from '../lib/port-forward-commands';
import { ruleSummary } from './forward-rules';

/** A saved rule's name and where it listens and delivers, as both rule lists show it. */
export function RuleHeading({ rule }: { rule: PortForwardRule }) {
  return (
    <div className="min-w-0 flex-1">
      <p className="font-medium text-ink">{rule.label}</p>
      <p className="truncate text-xs text-muted">
        {ruleSummary(rule)}
        {rule.enabled ? '' : ' · disabled'}
      </p>
    </div>
  );
}
