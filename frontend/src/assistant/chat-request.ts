// What the page tells the assistant about the focused terminal, and the request it sends.
import type { ActiveSession, AiSettings, ChatRequest, ContextHost, ContextSelection } from '../lib/ai-records';
import type { Host } from '../lib/records';

export interface TerminalContext {
  selection: ContextSelection | null;
  recentOutput: string | null;
}

/** Pin first, then the terminal's selection, then its recent output. */
export function chooseContext(pin: string | null, selection: string | null, recent: string | null): TerminalContext {
  if (pin !== null) return { selection: { source: 'selection', text: pin }, recentOutput: recent };
  if (selection !== null) return { selection: { source: 'selection', text: selection }, recentOutput: recent };
  if (recent !== null) return { selection: { source: 'scrollback', text: recent }, recentOutput: recent };
  return { selection: null, recentOutput: null };
}

export function contextHostOf(host: Host): ContextHost {
  return {
    hostId: host.id,
    label: host.label,
    address: host.address,
    port: host.port,
    username: host.username,
    tags: [...host.tags],
    authMethod: host.authMethod,
  };
}

export interface FocusedTab {
  kind: string;
  title: string;
}

export function activeSessionOf(tab: FocusedTab | null, sessionId: string | null): ActiveSession | null {
  if (!tab || !sessionId) return null;
  return { sessionId, kind: tab.kind, title: tab.title };
}

/** Streaming is asked for only where the core streams: the OpenAI provider, also by default. */
export function wantsStream(settings: AiSettings | null): boolean {
  return settings !== null && settings.enabled && (settings.defaultProvider ?? 'openai') === 'openai';
}

export interface RequestParts {
  mode: string;
  userMessage: string;
  host: Host | null;
  session: ActiveSession | null;
  context: TerminalContext;
  settings: AiSettings | null;
  conversationId: string | null;
  stream: boolean;
  followUp?: { executedCommand: string };
  deployProfileId?: string | null;
}

/** All twenty keys, null (or empty) where the page has nothing. */
export function buildChatRequest(parts: RequestParts): ChatRequest {
  const { settings } = parts;
  return {
    mode: parts.mode,
    userMessage: parts.userMessage,
    host: parts.host ? contextHostOf(parts.host) : null,
    session: parts.session,
    selection: parts.context.selection,
    recentOutput: parts.context.recentOutput,
    provider: settings?.defaultProvider ?? null,
    model: settings?.defaultModel ?? null,
    generateKind: null,
    analyzeKind: null,
    conversationId: parts.conversationId,
    planFollowUp: parts.followUp ? true : null,
    executedCommand: parts.followUp?.executedCommand ?? null,
    compareKind: null,
    compareTargets: [],
    expandGroupId: null,
    expandTag: null,
    includeHostNotes: settings?.config.includeHostNotes ?? null,
    stream: parts.stream,
    deployProfileId: parts.deployProfileId ?? null,
  };
}

const BADGE_PIN_CHARS = 48;

export function contextBadge(pin: string | null, context: TerminalContext, hostLabel: string | null): string {
  if (pin !== null) {
    const shown = pin.slice(0, BADGE_PIN_CHARS).trim();
    return `Selection pinned: ${shown}${pin.length > BADGE_PIN_CHARS ? '…' : ''}`;
  }
  if (context.selection?.source === 'selection') return 'Terminal selection attached';
  if (context.selection?.source === 'scrollback') return 'Recent scrollback attached';
  if (hostLabel !== null) return `Host: ${hostLabel}`;
  return 'No session context';
}
