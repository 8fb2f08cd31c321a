import { Sparkles, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type RefObject } from 'react';
import { Button } from '../components/ui/button';
import { AppDialog } from '../components/ui/dialog';
import { Select, TextArea } from '../components/ui/field';
import { Spinner } from '../components/ui/spinner';
import { useHostStore } from '../hosts/host-store';
import { aiChatList } from '../lib/ai-commands';
import type { AiConversation } from '../lib/ai-records';
import { cn } from '../lib/cn';
import { useSessionStore } from '../sessions/session-store';
import { useViewStateStore } from '../stores/view-state-store';
import { AI_TEXTS, isAssistantDisabled, useAssistantStore } from './assistant-store';
import { chooseContext, contextBadge } from './chat-request';
import { focusOf, terminalTextOf } from './focus';
import { isShownMessage, MessageView } from './MessageView';
import { modeInfo, MODES, THINKING_STEP_MS, thinkingTexts } from './modes';
import { clampPanelWidth, widthFromPointer } from './panel-width';
import { PlanCardView } from './PlanCardView';

function useContextBadge(): string {
  const pin = useAssistantStore((state) => state.pinnedSelection);
  const mode = useAssistantStore((state) => state.mode);
  const tab = useSessionStore((state) => state.tabs.find((t) => t.id === state.activeTabId) ?? null);
  const activeHostId = useViewStateStore((state) => state.activeHostId);
  const hosts = useHostStore((state) => state.hosts);
  const focus = useMemo(() => focusOf(tab, hosts, activeHostId), [tab, hosts, activeHostId]);
  const sessionId = focus.session?.sessionId ?? null;
  const hostLabel = focus.host?.label ?? null;
  // Read when the inputs change; the terminal's own text is not watched.
  return useMemo(() => {
    const terminal = terminalTextOf(sessionId);
    return contextBadge(pin, chooseContext(pin, terminal.selection, terminal.recent), hostLabel);
  }, [pin, mode, sessionId, hostLabel]);
}

function ThinkingBar() {
  const mode = useAssistantStore((state) => state.mode);
  const followUp = useAssistantStore((state) => state.busyFollowUp);
  const texts = thinkingTexts(mode, followUp);
  const [step, setStep] = useState(0);
  useEffect(() => {
    setStep(0);
    const timer = setInterval(() => setStep((n) => n + 1), THINKING_STEP_MS);
    return () => clearInterval(timer);
  }, [texts]);
  return (
    <div role="status" className="flex items-center gap-2 rounded-md bg-raised px-3 py-2 text-xs text-muted" data-testid="ai-thinking">
      <Spinner className="text-accent" />
      <span className="font-medium text-ink">Thinking</span>
      <span>{texts[step % texts.length]}</span>
    </div>
  );
}

function WorkspaceThreads() {
  const ids = useAssistantStore((state) => state.workspaceConversationIds);
  const loadConversation = useAssistantStore((state) => state.loadConversation);
  const [threads, setThreads] = useState<AiConversation[]>([]);
  useEffect(() => {
    if (ids.length === 0) return setThreads([]);
    let live = true;
    aiChatList()
      .then((all) => live && setThreads(all.filter((c) => ids.includes(c.id))))
      .catch(() => live && setThreads([]));
    return () => {
      live = false;
    };
  }, [ids]);
  if (threads.length < 2) return null;
  return (
    <nav aria-label="Workspace AI threads" className="border-b border-line px-4 py-2">
      <p className="mb-1 text-2xs font-semibold uppercase tracking-wide text-subtle">Workspace AI threads</p>
      <ul className="space-y-0.5">
        {threads.map((thread) => (
          <li key={thread.id}>
            <button type="button" className="w-full truncate rounded px-1.5 py-1 text-left text-xs text-ink hover:bg-raised" onClick={() => void loadConversation(thread.id)}>
              {thread.title || 'Untitled thread'}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}

function Thread() {
  const messages = useAssistantStore((state) => state.messages);
  const busy = useAssistantStore((state) => state.busy);
  const pendingPlans = useAssistantStore((state) => state.pendingPlans);
  const end = useRef<HTMLDivElement>(null);
  const shown = messages.filter(isShownMessage);
  const inMessages = new Set(messages.flatMap((m) => m.plans ?? []).map((p) => p.id));
  const loose = pendingPlans.filter((plan) => !inMessages.has(plan.id));
  const multiStep = pendingPlans.length > 1 && pendingPlans.some((plan) => plan.stepCount > 1);
  const lastContent = messages.at(-1)?.content.length ?? 0;

  useEffect(() => {
    end.current?.scrollIntoView?.({ block: 'end' });
  }, [messages.length, lastContent, busy, pendingPlans.length]);

  return (
    <div className="min-h-0 flex-1 space-y-3 overflow-y-auto px-4 py-3" data-testid="ai-thread">
      {shown.length === 0 && !busy ? (
        <div className="mt-6 text-center">
          <p className="text-sm font-semibold text-ink">Start a conversation</p>
          <p className="mt-1 text-xs leading-5 text-muted">
            Ask about your infrastructure, explain terminal output, or get a fix proposal. Commands always require your approval before they run.
          </p>
        </div>
      ) : (
        shown.map((message) => <MessageView key={message.id} message={message} />)
      )}
      {busy && <ThinkingBar />}
      {multiStep && (
        <p className="rounded-md bg-indigo/10 px-3 py-2 text-xs text-ink">
          Multi-step plan — approve and run each step in order on the target session.
        </p>
      )}
      {loose.map((plan) => (
        <PlanCardView key={plan.id} plan={plan} />
      ))}
      <div ref={end} />
    </div>
  );
}

function Composer({ onPreview }: { onPreview: () => void }) {
  const { mode, draft, busy, settings, toolkitPrompts } = useAssistantStore();
  const { setMode, setDraft, send } = useAssistantStore.getState();
  const disabled = isAssistantDisabled(settings);
  const info = modeInfo(mode);
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void send();
    }
  };
  return (
    <div className="space-y-2 border-t border-line px-4 py-3">
      <TextArea
        aria-label="Message Korvelt AI"
        rows={3}
        value={draft}
        disabled={busy || disabled}
        placeholder={busy ? 'Waiting for Korvelt AI…' : info.placeholder}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={onKeyDown}
        className="resize-none"
      />
      <div role="group" aria-label="Korvelt AI mode" className="flex items-center gap-0.5 rounded-lg border border-line bg-canvas p-0.5">
        {MODES.map((choice) => (
          <button
            key={choice.mode}
            type="button"
            title={choice.hint}
            aria-pressed={mode === choice.mode}
            onClick={() => setMode(choice.mode)}
            className={cn(
              'h-7 flex-1 rounded-md px-2 text-xs font-medium transition-colors',
              mode === choice.mode ? 'bg-raised text-ink shadow-sm' : 'text-muted hover:text-ink',
            )}
          >
            {choice.label}
          </button>
        ))}
      </div>
      {toolkitPrompts.length > 0 && (
        <Select
          aria-label="Toolkit prompt"
          value=""
          onChange={(event) => {
            const prompt = toolkitPrompts.find((p) => `${p.toolkitId}/${p.promptId}` === event.target.value);
            if (prompt) setDraft(prompt.text);
          }}
        >
          <option value="">Toolkit prompt…</option>
          {toolkitPrompts.map((prompt) => (
            <option key={`${prompt.toolkitId}/${prompt.promptId}`} value={`${prompt.toolkitId}/${prompt.promptId}`}>
              {prompt.label}
            </option>
          ))}
        </Select>
      )}
      <div className="flex items-center justify-between gap-2">
        <Button variant="ghost" size="sm" onClick={onPreview}>
          Preview context
        </Button>
        <Button size="sm" disabled={busy || draft.trim() === ''} onClick={() => void send()}>
          {busy && <Spinner />}
          {busy ? 'Working…' : info.sendLabel}
        </Button>
      </div>
    </div>
  );
}

function ContextPreviewDialog() {
  const open = useAssistantStore((state) => state.contextPreviewOpen);
  const preview = useAssistantStore((state) => state.contextPreview);
  const close = useAssistantStore((state) => state.closeContextPreview);
  return (
    <AppDialog
      open={open}
      onOpenChange={(next) => !next && close()}
      title="Context preview"
      description="This is what Korvelt AI would send to your provider after redaction. Secrets are replaced with placeholders."
      size="lg"
      testId="context-preview"
      footer={<Button variant="secondary" onClick={close}>Close</Button>}
    >
      <pre className="max-h-[55vh] overflow-auto whitespace-pre-wrap break-words rounded-md border border-line bg-canvas p-3 font-mono text-xs leading-5 text-ink">
        {preview ?? 'No preview available.'}
      </pre>
    </AppDialog>
  );
}

function useResizableWidth(workArea: RefObject<HTMLElement>) {
  const width = useViewStateStore((state) => state.aiPanelWidth);
  const setWidth = useViewStateStore((state) => state.setAiPanelWidth);
  const areaWidth = () => workArea.current?.getBoundingClientRect().width ?? window.innerWidth;

  useEffect(() => {
    const clampToWindow = () => {
      const clamped = clampPanelWidth(useViewStateStore.getState().aiPanelWidth, areaWidth());
      if (clamped !== useViewStateStore.getState().aiPanelWidth) setWidth(clamped);
    };
    clampToWindow();
    window.addEventListener('resize', clampToWindow);
    return () => window.removeEventListener('resize', clampToWindow);
  }, []);

  const startDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    const move = (e: PointerEvent) => {
      const rect = workArea.current?.getBoundingClientRect();
      if (rect) setWidth(widthFromPointer(e.clientX, rect.right, rect.width));
    };
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
  };
  return { width, startDrag };
}

/** The assistant column on the right of the work area; mounted only while open. */
export function AssistantPanel({ workArea }: { workArea: RefObject<HTMLElement> }) {
  const { messages, busy, error, settings, pinnedSelection, mode, panelOpen, threadEpoch } = useAssistantStore();
  const { clearConversation, clearPin, previewContext, setDraft, loadToolkitPrompts } = useAssistantStore.getState();
  const badge = useContextBadge();
  const { width, startDrag } = useResizableWidth(workArea);
  const disabled = isAssistantDisabled(settings);

  useEffect(() => {
    void loadToolkitPrompts();
  }, [loadToolkitPrompts]);

  // The mode's prompt fills an empty composer when the panel opens, a mode is chosen, the
  // thread is cleared or an answer arrives; a composer the user emptied stays empty.
  useEffect(() => {
    const prompt = modeInfo(mode).draftPrompt;
    if (panelOpen && useAssistantStore.getState().draft === '' && prompt && !busy) setDraft(prompt);
  }, [panelOpen, mode, busy, threadEpoch, setDraft]);

  return (
    <aside aria-label="Korvelt AI" className="relative flex h-full shrink-0 flex-col border-l border-line bg-surface" style={{ width }} data-testid="assistant-panel">
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Drag to resize AI panel"
        title="Drag to resize AI panel"
        onPointerDown={startDrag}
        className="absolute inset-y-0 -left-1 z-10 w-2 cursor-col-resize hover:bg-accent/30"
      />
      <header className="flex items-start gap-2 border-b border-line px-4 py-3">
        <Sparkles className="mt-0.5 h-4 w-4 text-accent" aria-hidden="true" />
        <div className="min-w-0 flex-1 leading-tight">
          <p className="text-2xs font-semibold uppercase tracking-wide text-subtle">Korvelt AI</p>
          <h2 className="truncate text-sm font-semibold text-ink">Infrastructure copilot</h2>
        </div>
        <Button variant="ghost" size="icon-sm" aria-label="Clear conversation" title="Clear conversation" disabled={busy || messages.length === 0} onClick={clearConversation}>
          <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
        </Button>
      </header>
      <div className="flex items-center gap-2 border-b border-line px-4 py-1.5">
        <p className="min-w-0 flex-1 truncate text-2xs text-muted" data-testid="ai-context-badge" title={badge}>
          {badge}
        </p>
        {pinnedSelection !== null && (
          <Button variant="ghost" size="sm" onClick={clearPin}>
            Clear selection
          </Button>
        )}
      </div>
      {disabled && (
        <p role="alert" className="mx-4 mt-3 rounded-md bg-warning/10 px-3 py-2 text-xs text-warning">
          {AI_TEXTS.disabled}
        </p>
      )}
      <WorkspaceThreads />
      <Thread />
      {error && (
        <p role="alert" className="mx-4 mb-2 rounded-md bg-danger/10 px-3 py-2 text-xs text-danger" data-testid="ai-error">
          {error}
        </p>
      )}
      <Composer onPreview={() => void previewContext()} />
      <ContextPreviewDialog />
    </aside>
  );
}
