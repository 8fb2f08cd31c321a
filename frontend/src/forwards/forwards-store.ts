import { create } from 'zustand';
import {
  portForwardsActiveList,
  portForwardsApplySession,
  portForwardsCreate,
  portForwardsDelete,
  portForwardsList,
  portForwardsStartSession,
  portForwardsStopSession,
  portForwardsUpdate,
  type PortForwardRule,
  type PortForwardStatus,
} from '../lib/port-forward-commands';
import { useSessionStore } from '../sessions/session-store';
import { draftOfRule, inputOfDraft, isListening, startOutcome, tunnelOf, type LineMessage, type RuleDraft } from './forward-rules';

export type SaveOutcome = 'created' | 'updated' | 'restarted';

// How long a session is given to act on a start before its tunnels are read again.
const SETTLE_MS = 300;

interface ForwardsStore {
  rulesByHost: Record<string, PortForwardRule[]>;
  tunnelsBySession: Record<string, PortForwardStatus[]>;
  /** Waits for the session to act on a start or restart; tests make it immediate. */
  settle: () => Promise<void>;
  loadRules: (hostId: string) => Promise<void>;
  /** Reads a live session's tunnels; a failure keeps what was last read. */
  loadTunnels: (sessionId: string) => Promise<void>;
  /** Creates or overwrites a rule; on a live session a listening tunnel of it starts again. Says what happened. */
  saveRule: (hostId: string, editingId: string | null, draft: RuleDraft, liveSessionId: string | null) => Promise<SaveOutcome>;
  setEnabled: (rule: PortForwardRule, enabled: boolean) => Promise<void>;
  /** Deletes a rule and ends its tunnel, running or failed, on every connected session of its host. */
  deleteRule: (rule: PortForwardRule) => Promise<void>;
  start: (sessionId: string, forwardId: string) => Promise<LineMessage>;
  stop: (sessionId: string, forwardId: string) => Promise<void>;
  apply: (sessionId: string) => Promise<void>;
}

export const useForwardsStore = create<ForwardsStore>()((set, get) => ({
  rulesByHost: {},
  tunnelsBySession: {},
  settle: () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS)),

  loadRules: async (hostId) => {
    const rules = await portForwardsList(hostId);
    set((state) => ({ rulesByHost: { ...state.rulesByHost, [hostId]: rules } }));
  },

  loadTunnels: async (sessionId) => {
    try {
      const tunnels = await portForwardsActiveList(sessionId);
      set((state) => ({ tunnelsBySession: { ...state.tunnelsBySession, [sessionId]: tunnels } }));
    } catch {
      // A poll that fails changes nothing on screen; the next one tries again.
    }
  },

  saveRule: async (hostId, editingId, draft, liveSessionId) => {
    const input = inputOfDraft(hostId, draft);
    const wasListening =
      editingId !== null && liveSessionId !== null && isListening(tunnelOf({ id: editingId }, get().tunnelsBySession[liveSessionId] ?? [])?.status);
    if (editingId === null) await portForwardsCreate(input);
    else await portForwardsUpdate(editingId, input);
    await get().loadRules(hostId);
    if (!wasListening || editingId === null || liveSessionId === null) return editingId === null ? 'created' : 'updated';
    await portForwardsStopSession(liveSessionId, editingId);
    await portForwardsStartSession(liveSessionId, editingId);
    await get().settle();
    await get().loadTunnels(liveSessionId);
    return 'restarted';
  },

  setEnabled: async (rule, enabled) => {
    await portForwardsUpdate(rule.id, inputOfDraft(rule.hostId, { ...draftOfRule(rule), enabled }));
    await get().loadRules(rule.hostId);
  },

  deleteRule: async (rule) => {
    await portForwardsDelete(rule.id);
    // A session keeps the tunnel of a rule that is gone, even one that failed to bind.
    const sessions = Object.values(useSessionStore.getState().sessions).filter(
      (session) => session.hostId === rule.hostId && session.status === 'connected',
    );
    await Promise.all(
      sessions.map(async (session) => {
        await portForwardsStopSession(session.id, rule.id).catch(() => undefined);
        await get().loadTunnels(session.id);
      }),
    );
    await get().loadRules(rule.hostId);
  },

  start: async (sessionId, forwardId) => {
    await portForwardsStartSession(sessionId, forwardId);
    await get().settle();
    await get().loadTunnels(sessionId);
    return startOutcome(tunnelOf({ id: forwardId }, get().tunnelsBySession[sessionId] ?? []));
  },

  stop: async (sessionId, forwardId) => {
    await portForwardsStopSession(sessionId, forwardId);
    await get().loadTunnels(sessionId);
  },

  apply: async (sessionId) => {
    await portForwardsApplySession(sessionId);
    await get().loadTunnels(sessionId);
  },
}));
