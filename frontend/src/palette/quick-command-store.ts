// The quick command: one plain-language request to the assistant for one shell command, which
// is put at the prompt of the focused session without a line feed, so the user runs it.
import { create } from 'zustand';
import { isAssistantDisabled, useAssistantStore } from '../assistant/assistant-store';
import { buildChatRequest, chooseContext } from '../assistant/chat-request';
import { currentFocus, terminalTextOf } from '../assistant/focus';
import { notify } from '../frame/notification-store';
import { aiChatSend } from '../lib/ai-commands';
import { messageOf } from '../lib/command-error';
import { isDestructiveCommand } from '../snippets/snippet-rules';
import { currentWriteTarget } from '../snippets/use-write-target';
import { writeToTarget } from '../snippets/write-target';
import { extractQuickCommand, providerMessage } from './quick-command';

export const QUICK_COMMAND_TEXTS = {
  disabledTitle: 'Korvelt AI is disabled',
  disabledOpen: 'Enable Korvelt AI in Settings to use quick command.',
  noSession: 'No active session',
  blank: 'Enter a command description.',
  disabled: 'Enable Korvelt AI in Settings before using quick command.',
  noCommand: 'Could not extract a command from the AI response.',
  nothingToInsert: 'No command to insert.',
  generateFailed: 'Could not generate command.',
  insertFailed: 'Could not insert command.',
} as const;

interface QuickCommandState {
  open: boolean;
  text: string;
  busy: boolean;
  error: string | null;
  /** A destructive command waiting for "Insert anyway". */
  confirming: string | null;
  openBar: () => void;
  close: () => void;
  setText: (text: string) => void;
  back: () => void;
  generate: () => Promise<void>;
  insert: (command: string) => Promise<void>;
}

const assistantDisabled = () => isAssistantDisabled(useAssistantStore.getState().settings);

// Counts the closings of the bar: an answer that arrives after the user closed it is dropped,
// so a cancelled request never types into the terminal.
let closings = 0;

export const useQuickCommandStore = create<QuickCommandState>()((set, get) => ({
  open: false,
  text: '',
  busy: false,
  error: null,
  confirming: null,

  openBar: () => {
    const target = currentWriteTarget();
    if (!target.ok) {
      notify({ title: QUICK_COMMAND_TEXTS.noSession, description: target.refusal, tone: 'error' });
      return;
    }
    if (assistantDisabled()) {
      notify({ title: QUICK_COMMAND_TEXTS.disabledTitle, description: QUICK_COMMAND_TEXTS.disabledOpen, tone: 'error' });
      return;
    }
    set({ open: true, error: null, confirming: null });
  },

  close: () => {
    closings += 1;
    set({ open: false, busy: false, confirming: null, error: null });
  },
  setText: (text) => set({ text }),
  back: () => set({ confirming: null }),

  generate: async () => {
    if (get().busy) return;
    const text = get().text.trim();
    if (text === '') return set({ error: QUICK_COMMAND_TEXTS.blank });
    if (assistantDisabled()) return set({ error: QUICK_COMMAND_TEXTS.disabled });
    const focus = currentFocus();
    const screen = terminalTextOf(focus.session?.sessionId);
    const request = {
      ...buildChatRequest({
        mode: 'generate',
        userMessage: text,
        host: focus.host,
        session: focus.session,
        // The quick command reads the terminal as it is, never the panel's pinned selection.
        context: chooseContext(null, screen.selection, screen.recent),
        settings: useAssistantStore.getState().settings,
        conversationId: null,
        stream: false,
      }),
      generateKind: 'quick_command',
    };
    set({ busy: true, error: null });
    const opening = closings;
    try {
      const answer = await aiChatSend(request);
      if (opening !== closings) return;
      const command = extractQuickCommand(answer.assistantText ?? '');
      if (command === '') return set({ busy: false, error: QUICK_COMMAND_TEXTS.noCommand });
      set({ busy: false });
      if (isDestructiveCommand(command)) set({ confirming: command });
      else await get().insert(command);
    } catch (error) {
      if (opening !== closings) return;
      set({ busy: false, error: providerMessage(messageOf(error, QUICK_COMMAND_TEXTS.generateFailed)) });
    }
  },

  insert: async (command) => {
    const trimmed = command.trim();
    if (trimmed === '') return set({ error: QUICK_COMMAND_TEXTS.nothingToInsert, confirming: null });
    const target = currentWriteTarget();
    if (!target.ok) return set({ error: target.refusal, confirming: null });
    try {
      await writeToTarget(target, trimmed);
      set({ open: false, text: '', confirming: null, error: null });
    } catch (error) {
      set({ confirming: null, error: providerMessage(messageOf(error, QUICK_COMMAND_TEXTS.insertFailed)) });
    }
  },
}));

export const openQuickCommand = () => useQuickCommandStore.getState().openBar();
