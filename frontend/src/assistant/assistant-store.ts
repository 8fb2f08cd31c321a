import { create } from 'zustand';
import {
  AI_ERROR_EVENT,
  AI_STREAM_EVENT,
  aiChatGet,
  aiChatSend,
  aiContextPreview,
  aiSettingsGet,
  aiStatus,
  toolkitPromptsList,
} from '../lib/ai-commands';
import type {
  AiErrorEvent,
  AiSettings,
  AiStatus,
  AiStreamEvent,
  ChatRequest,
  ChatResult,
  MemoryProposal,
  SnippetProposal,
  ToolkitPrompt,
} from '../lib/ai-records';
import { isDesktopShell } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import type { Host } from '../lib/records';
import { listenWhileMounted } from '../lib/view-subscription';
import { buildChatRequest, chooseContext, type TerminalContext, wantsStream } from './chat-request';
import { currentFocus, terminalTextOf, type Focus } from './focus';
import { realClock, type WaitClock } from './follow-up';
import { FIX_PROMPT, modeInfo, panelMode, type AssistantMode } from './modes';
import type { PlanCard } from './plan-rules';

export const AI_TEXTS = {
  requestFailed: 'AI request failed.',
  settingsFailed: 'Could not load AI settings.',
  statusFailed: 'Could not load AI provider status.',
  enableFirst: 'Enable Korvelt AI in Settings before sending messages.',
  disabled: 'Korvelt AI is disabled. Enable it in Settings → Korvelt AI.',
} as const;

export interface AssistantMessage {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  plans?: PlanCard[];
  memoryProposals?: MemoryProposal[];
  snippetProposal?: SnippetProposal | null;
  planFollowUp?: boolean;
  executedCommand?: string;
  commandOutput?: string | null;
}

/** A destructive edited command waiting for the user to approve its exact text. */
export interface PlanConfirmation {
  planId: string;
  text: string;
  reason: string;
}

interface AssistantData {
  panelOpen: boolean;
  mode: AssistantMode;
  conversationId: string | null;
  workspaceConversationIds: string[];
  planFollowUpCount: number;
  messages: AssistantMessage[];
  pendingPlans: PlanCard[];
  planActionBusyId: string | null;
  planConfirmation: PlanConfirmation | null;
  pinnedSelection: string | null;
  draft: string;
  busy: boolean;
  /** Whether the request in flight follows up an executed command. */
  busyFollowUp: boolean;
  error: string | null;
  contextPreview: string | null;
  contextPreviewOpen: boolean;
  settings: AiSettings | null;
  settingsError: string | null;
  status: AiStatus | null;
  toolkitPrompts: ToolkitPrompt[];
  timelineRefreshKey: number;
  streamingMessageId: string | null;
  /** Raised whenever the thread is replaced, so that late answers for the old one are dropped. */
  threadEpoch: number;
  clock: WaitClock;
}

export interface SendOptions {
  text?: string;
  /** In place of the active host; null sends none. */
  host?: Host | null;
  /** Leaves the tab and session out (a view that is not a terminal asks). */
  withoutSession?: boolean;
  deployProfileId?: string | null;
}

interface AssistantActions {
  refresh: () => Promise<void>;
  setSettings: (settings: AiSettings) => void;
  setStatus: (status: AiStatus) => void;
  loadToolkitPrompts: () => Promise<void>;
  openPanel: () => void;
  closePanel: () => void;
  togglePanel: () => void;
  setMode: (mode: AssistantMode) => void;
  setDraft: (draft: string) => void;
  seedDraft: (draft: string, pin: string | null) => void;
  clearPin: () => void;
  clearConversation: () => void;
  setWorkspaceConversations: (ids: string[]) => void;
  send: (options?: SendOptions) => Promise<void>;
  previewContext: () => Promise<void>;
  closeContextPreview: () => void;
  loadConversation: (conversationId: string) => Promise<void>;
  applyStream: (event: AiStreamEvent) => void;
  applyError: (event: AiErrorEvent) => void;
}

export type AssistantStore = AssistantData & AssistantActions;

let messageCounter = 0;
export const newMessageId = (): string => `ai-msg-${++messageCounter}`;

const INITIAL_DATA: AssistantData = {
  panelOpen: false,
  mode: 'ask',
  conversationId: null,
  workspaceConversationIds: [],
  planFollowUpCount: 0,
  messages: [],
  pendingPlans: [],
  planActionBusyId: null,
  planConfirmation: null,
  pinnedSelection: null,
  draft: '',
  busy: false,
  busyFollowUp: false,
  error: null,
  contextPreview: null,
  contextPreviewOpen: false,
  settings: null,
  settingsError: null,
  status: null,
  toolkitPrompts: [],
  timelineRefreshKey: 0,
  streamingMessageId: null,
  threadEpoch: 0,
  clock: realClock,
};

export const isAssistantDisabled = (settings: AiSettings | null): boolean => settings !== null && !settings.enabled;

/** The request for a message from the panel: the focus, and the terminal's text as context. */
export function panelRequest(
  state: Pick<AssistantData, 'mode' | 'settings' | 'conversationId' | 'pinnedSelection'>,
  text: string,
  focus: Focus,
  stream: boolean,
  deployProfileId: string | null = null,
): ChatRequest {
  const terminal = terminalTextOf(focus.session?.sessionId);
  const context: TerminalContext = chooseContext(state.pinnedSelection, terminal.selection, terminal.recent);
  return buildChatRequest({
    mode: state.mode,
    userMessage: text,
    host: focus.host,
    session: focus.session,
    context,
    settings: state.settings,
    conversationId: state.conversationId,
    stream,
    deployProfileId,
  });
}

/** An answer as a thread message, with its plans and proposals. */
export function answerMessage(id: string, result: ChatResult, onlyFirstPlan = false): AssistantMessage {
  return {
    id,
    role: 'assistant',
    content: result.assistantText,
    plans: onlyFirstPlan ? result.plans.slice(0, 1) : result.plans,
    memoryProposals: result.memoryProposals,
    snippetProposal: result.snippetProposal,
  };
}

function focusFor(options: SendOptions): Focus {
  const focus = currentFocus();
  return {
    host: options.host !== undefined ? options.host : focus.host,
    session: options.withoutSession ? null : focus.session,
  };
}

export const useAssistantStore = create<AssistantStore>()((set, get) => {
  const patchMessage = (id: string, patch: Partial<AssistantMessage>) =>
    set({ messages: get().messages.map((m) => (m.id === id ? { ...m, ...patch } : m)) });

  return {
    ...INITIAL_DATA,

    refresh: async () => {
      const [settings, status] = await Promise.allSettled([aiSettingsGet(), aiStatus()]);
      if (settings.status === 'fulfilled') set({ settings: settings.value, settingsError: null });
      else set({ settingsError: messageOf(settings.reason, AI_TEXTS.settingsFailed), error: messageOf(settings.reason, AI_TEXTS.settingsFailed) });
      if (status.status === 'fulfilled') set({ status: status.value });
      else set({ error: messageOf(status.reason, AI_TEXTS.statusFailed) });
    },

    setSettings: (settings) => set({ settings, settingsError: null }),
    setStatus: (status) => set({ status }),

    loadToolkitPrompts: async () => {
      try {
        set({ toolkitPrompts: await toolkitPromptsList() });
      } catch {
        // Without prompts the chooser stays hidden.
        set({ toolkitPrompts: [] });
      }
    },

    openPanel: () => set({ panelOpen: true, mode: panelMode(get().mode) }),
    closePanel: () => set({ panelOpen: false }),
    togglePanel: () => (get().panelOpen ? get().closePanel() : get().openPanel()),

    setMode: (mode) =>
      set((state) => ({ mode, draft: '', error: null, conversationId: null, planFollowUpCount: 0, threadEpoch: state.threadEpoch + 1 })),

    setDraft: (draft) => set({ draft }),

    seedDraft: (draft, pin) => set({ draft, pinnedSelection: pin, panelOpen: true, mode: panelMode(get().mode) }),

    clearPin: () => set({ pinnedSelection: null }),

    clearConversation: () =>
      set((state) => ({
        messages: [],
        pendingPlans: [],
        conversationId: null,
        workspaceConversationIds: [],
        planFollowUpCount: 0,
        planConfirmation: null,
        error: null,
        draft: '',
        pinnedSelection: null,
        threadEpoch: state.threadEpoch + 1,
      })),

    setWorkspaceConversations: (workspaceConversationIds) => set({ workspaceConversationIds }),

    send: async (options = {}) => {
      const state = get();
      const text = (options.text ?? state.draft).trim();
      if (text === '' || state.busy) return;
      if (isAssistantDisabled(state.settings)) {
        set({ error: AI_TEXTS.enableFirst });
        return;
      }
      const request = panelRequest(state, text, focusFor(options), wantsStream(state.settings), options.deployProfileId ?? null);
      if (state.settings?.previewContext) {
        try {
          set({ contextPreview: await aiContextPreview(request) });
        } catch {
          // The preview is a courtesy; the message goes out without it.
        }
      }
      const userMessage: AssistantMessage = { id: newMessageId(), role: 'user', content: text };
      const answerId = newMessageId();
      const epoch = get().threadEpoch;
      set({
        busy: true,
        busyFollowUp: false,
        error: null,
        draft: '',
        pinnedSelection: null,
        planFollowUpCount: 0,
        messages: [...get().messages, userMessage, { id: answerId, role: 'assistant', content: '' }],
        streamingMessageId: answerId,
      });
      await runExchange(request, answerId, epoch, false, AI_TEXTS.requestFailed);
    },

    previewContext: async () => {
      const state = get();
      const text = state.draft.trim() || modeInfo(state.mode).draftPrompt || '';
      try {
        const preview = await aiContextPreview(panelRequest(state, text, currentFocus(), false));
        set({ contextPreview: preview, contextPreviewOpen: true });
      } catch (error) {
        set({ contextPreview: null, contextPreviewOpen: true, error: messageOf(error, AI_TEXTS.requestFailed) });
      }
    },

    closeContextPreview: () => set({ contextPreviewOpen: false }),

    loadConversation: async (conversationId) => {
      try {
        const detail = await aiChatGet(conversationId);
        set((state) => ({
          conversationId: detail.conversation.id,
          mode: panelMode(detail.conversation.mode || 'ask'),
          messages: detail.messages.map((m) => ({
            id: m.id,
            role: m.role === 'user' || m.role === 'assistant' ? m.role : 'system',
            content: m.content,
          })),
          pendingPlans: [],
          planConfirmation: null,
          planFollowUpCount: 0,
          error: null,
          draft: '',
          panelOpen: true,
          threadEpoch: state.threadEpoch + 1,
        }));
      } catch (error) {
        set({ error: messageOf(error, AI_TEXTS.requestFailed) });
      }
    },

    applyStream: ({ delta }) => {
      const { busy, streamingMessageId, messages } = get();
      if (!busy || !streamingMessageId || typeof delta !== 'string') return;
      const target = messages.find((m) => m.id === streamingMessageId);
      if (target) patchMessage(streamingMessageId, { content: target.content + delta });
    },

    // The send that failed settles with the same failure; busy ends there.
    applyError: ({ message }) => {
      if (get().busy) set({ error: typeof message === 'string' && message.trim() !== '' ? message : AI_TEXTS.requestFailed });
    },
  };
});

/**
 * Sends one exchange whose answer goes into the placeholder `answerId`. Busy ends when the send
 * settles, whatever the outcome; an answer for a thread that was replaced meanwhile is dropped.
 */
export async function runExchange(
  request: ChatRequest,
  answerId: string,
  epoch: number,
  followUp: boolean,
  fallback: string,
): Promise<void> {
  const store = useAssistantStore;
  try {
    const result = await aiChatSend(request);
    const state = store.getState();
    if (state.threadEpoch !== epoch) return;
    const answer = answerMessage(answerId, result, followUp);
    store.setState({
      conversationId: result.conversationId,
      messages: state.messages.map((m) => (m.id === answerId ? answer : m)),
      pendingPlans: [...state.pendingPlans, ...(answer.plans ?? [])],
      timelineRefreshKey: state.timelineRefreshKey + 1,
    });
  } catch (error) {
    const state = store.getState();
    if (state.threadEpoch !== epoch) return;
    // A placeholder that received nothing leaves the thread; streamed text stays readable.
    const messages = state.messages.filter((m) => m.id !== answerId || m.content !== '');
    store.setState({ messages, error: messageOf(error, fallback) });
  } finally {
    if (store.getState().streamingMessageId === answerId) {
      store.setState({ busy: false, busyFollowUp: false, streamingMessageId: null });
    }
  }
}

/** The terminal menu's hand-over: a draft about the selection, which is pinned as context. */
export function askAboutSelection(selection: string, mode: 'ask' | 'fix'): void {
  const pin = selection.trim();
  const draft = mode === 'ask' ? `Help me with this terminal selection:\n\n\`\`\`\n${pin}\n\`\`\`` : FIX_PROMPT;
  const { setMode, seedDraft } = useAssistantStore.getState();
  setMode(mode);
  seedDraft(draft, pin);
}

/** "ai:stream" and "ai:error" for the page's lifetime. */
export function installAssistantListeners(): () => void {
  if (!isDesktopShell()) return () => {};
  const { applyStream, applyError } = useAssistantStore.getState();
  const stopStream = listenWhileMounted<AiStreamEvent>(AI_STREAM_EVENT, (event) => applyStream(event));
  const stopError = listenWhileMounted<AiErrorEvent>(AI_ERROR_EVENT, (event) => applyError(event));
  return () => {
    stopStream();
    stopError();
  };
}

export function resetAssistantStore(): void {
  messageCounter = 0;
  useAssistantStore.setState({ ...INITIAL_DATA });
}
