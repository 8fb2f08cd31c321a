import { useHostStore } from '../hosts/host-store';
import { useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';
import { writeTarget, type TargetInputs, type WriteTarget } from './write-target';

function activeHostLabel(hostId: string | null): string | null {
  return hostId ? (useHostStore.getState().hosts.find((host) => host.id === hostId)?.label ?? null) : null;
}

/** The target as it stands now, for actions started outside React. */
export function currentWriteTarget(): WriteTarget {
  const { tabs, activeTabId, activeSessionId, sessions } = useSessionStore.getState();
  return writeTarget({ tabs, activeTabId, activeSessionId, sessions, activeHostLabel: activeHostLabel(useViewStateStore.getState().activeHostId) });
}

/** The target, recomputed whenever tabs, sessions or the active host change. */
export function useWriteTarget(): WriteTarget {
  const tabs = useSessionStore((state) => state.tabs);
  const activeTabId = useSessionStore((state) => state.activeTabId);
  const activeSessionId = useSessionStore((state) => state.activeSessionId);
  const sessions = useSessionStore((state) => state.sessions);
  const hostId = useViewStateStore((state) => state.activeHostId);
  const hostLabel = useHostStore((state) => (hostId ? (state.hosts.find((host) => host.id === hostId)?.label ?? null) : null));
  const inputs: TargetInputs = { tabs, activeTabId, activeSessionId, sessions, activeHostLabel: hostLabel };
  return writeTarget(inputs);
}
