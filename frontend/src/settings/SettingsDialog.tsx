import { useEffect, useState, type ReactNode } from 'react';
import { AppDialog } from '../components/ui/dialog';
import { AiSettingsMessage, AssistantSettingsPanel } from '../assistant-settings/AssistantSettingsPanel';
import { useAiSettingsStore } from '../assistant-settings/ai-settings-store';
import { Button } from '../components/ui/button';
import { CheckField, Field, Select, TextInput } from '../components/ui/field';
import { UpdatesPanel } from '../frame/UpdatesPanel';
import { ForwardRulesPanel } from '../forwards/ForwardRulesPanel';
import { cn } from '../lib/cn';
import { messageOf } from '../lib/command-error';
import { terminalFontFamily } from '../terminal/terminal-options';
import { ToolkitsSection } from '../toolkits/ToolkitsSection';
import { WorkspacesPanel } from '../workspaces/WorkspacesPanel';
import { CUSTOM_FONT_VALUE, draftOf, FONT_ENTRIES, fontEntryLabel, inputOfDraft, settingsInputError, type SettingsDraft } from './settings-draft';
import { SECTIONS, settingsIntro, type Section } from './settings-sections';
import { useSettingsStore } from './settings-store';

function Panel({ title, description, children }: { title: string; description: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="space-y-5">
      <header>
        <h3 className="text-sm font-semibold text-ink">{title}</h3>
        <p className="mt-0.5 text-xs text-muted">{description}</p>
      </header>
      {children}
    </section>
  );
}

export function SettingsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const settings = useSettingsStore((state) => state.settings);
  const update = useSettingsStore((state) => state.update);
  const [draft, setDraft] = useState<SettingsDraft>(() => draftOf(settings));
  const [section, setSection] = useState<Section>('general');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  // Each opening starts from the stored records on "General". Done while rendering, not in an
  // effect: an effect that runs late would undo a section the user already chose.
  const [shownOpen, setShownOpen] = useState(open);
  if (open !== shownOpen) {
    setShownOpen(open);
    if (open) {
      setDraft(draftOf(useSettingsStore.getState().settings));
      setSection('general');
      setError(null);
    }
  }
  // Closing (and opening) forgets typed keys.
  useEffect(() => {
    useAiSettingsStore.getState().reset();
  }, [open]);

  const edit = (patch: Partial<SettingsDraft>) => setDraft((current) => ({ ...current, ...patch }));

  const save = async () => {
    const input = inputOfDraft(draft);
    const problem = settingsInputError(input);
    if (problem) return setError(problem);
    setSaving(true);
    setError(null);
    try {
      await update(input);
      await useAiSettingsStore.getState().save();
      onOpenChange(false);
    } catch (failure) {
      setError(messageOf(failure, 'Could not save settings.'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <AppDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Settings"
      description={settingsIntro(SECTIONS)}
      size="lg"
      // One height for every section: a short one neither shrinks the dialog nor hides below an old offset.
      className="h-[min(88vh,860px)]"
      scrollKey={section}
      testId="settings-dialog"
      footer={
        <>
          {error ? (
            <p role="alert" className="mr-auto min-w-0 truncate text-xs text-danger" title={error}>
              {error}
            </p>
          ) : (
            section === 'ai' && <AiSettingsMessage />
          )}
          <Button variant="secondary" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {saving ? 'Saving…' : 'Save changes'}
          </Button>
        </>
      }
    >
      <div className="grid min-h-[26rem] grid-cols-[10rem_1fr] gap-6">
        <nav aria-label="Settings sections" className="sticky top-0 space-y-0.5 self-start">
          {SECTIONS.map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-current={section === entry.id ? 'page' : undefined}
              onClick={() => setSection(entry.id)}
              className={cn(
                'flex w-full items-center rounded-md px-3 py-1.5 text-left text-sm transition-colors',
                section === entry.id ? 'bg-raised font-medium text-ink' : 'text-muted hover:bg-raised/60 hover:text-ink',
              )}
            >
              {entry.label}
            </button>
          ))}
        </nav>
        <div className="min-w-0">
          {section === 'general' && (
            <Panel title="General" description="Workspace behavior.">
              <WorkspacesPanel />
              <CheckField
                id="settings-confirm-disconnect"
                label="Confirm before disconnect"
                description="Ask before closing an active session"
                checked={draft.confirmDisconnect}
                onChange={(confirmDisconnect) => edit({ confirmDisconnect })}
              />
              <CheckField
                id="settings-auto-update"
                label="Check for updates automatically"
                description="Uses the signed Korvelt updater when available"
                checked={draft.autoUpdate}
                onChange={(autoUpdate) => edit({ autoUpdate })}
              />
            </Panel>
          )}
          {section === 'terminal' && (
            <Panel title="Terminal" description="Font and scrollback for SSH and local shells.">
              <Field label="Font family" htmlFor="settings-font">
                <Select
                  id="settings-font"
                  value={draft.fontEntry}
                  onChange={(event) => {
                    const fontEntry = event.target.value;
                    edit(fontEntry === CUSTOM_FONT_VALUE ? { fontEntry } : { fontEntry, fontFamily: fontEntry });
                  }}
                >
                  {FONT_ENTRIES.map((entry) => (
                    <option key={entry.value} value={entry.value}>
                      {fontEntryLabel(entry)}
                    </option>
                  ))}
                </Select>
              </Field>
              {draft.fontEntry === CUSTOM_FONT_VALUE && (
                <Field label="Custom font name" htmlFor="settings-custom-font">
                  <TextInput
                    id="settings-custom-font"
                    placeholder="e.g. Cascadia Code PL"
                    value={draft.fontFamily}
                    onChange={(event) => edit({ fontFamily: event.target.value })}
                  />
                </Field>
              )}
              <div>
                <p className="mb-1.5 text-xs font-medium text-muted">Preview</p>
                <pre
                  className="overflow-x-auto rounded-lg border border-line px-4 py-3 text-[13px] leading-5"
                  style={{
                    fontFamily: terminalFontFamily(draft.fontFamily),
                    backgroundColor: 'var(--terminal-background)',
                    color: 'var(--terminal-foreground)',
                  }}
                >
                  {'operator@homelab:~$ ls -la\ntotal 128\ndrwxr-xr-x  6 operator staff  4096 Mar  3 09:14 projects'}
                </pre>
              </div>
              <div className="grid grid-cols-3 gap-3">
                <Field label="Font size" htmlFor="settings-font-size">
                  <TextInput id="settings-font-size" type="number" min={8} max={32} value={draft.fontSize} onChange={(event) => edit({ fontSize: event.target.value })} />
                </Field>
                <Field label="Cursor style" htmlFor="settings-cursor">
                  <Select id="settings-cursor" value={draft.cursorStyle} onChange={(event) => edit({ cursorStyle: event.target.value })}>
                    <option value="block">Block</option>
                    <option value="underline">Underline</option>
                    <option value="bar">Bar</option>
                  </Select>
                </Field>
                <Field label="Scrollback lines" htmlFor="settings-scrollback">
                  <TextInput
                    id="settings-scrollback"
                    type="number"
                    min={100}
                    max={100000}
                    value={draft.scrollback}
                    onChange={(event) => edit({ scrollback: event.target.value })}
                  />
                </Field>
              </div>
            </Panel>
          )}
          {section === 'ssh' && (
            <Panel title="SSH defaults" description="Pre-fill new hosts and control reconnect behavior.">
              <div className="grid grid-cols-2 gap-3">
                <Field label="Default port" htmlFor="settings-default-port">
                  <TextInput
                    id="settings-default-port"
                    type="number"
                    min={1}
                    max={65535}
                    value={draft.defaultPort}
                    onChange={(event) => edit({ defaultPort: event.target.value })}
                  />
                </Field>
                <Field label="Default username" htmlFor="settings-default-user">
                  <TextInput id="settings-default-user" placeholder="Optional" value={draft.defaultUser} onChange={(event) => edit({ defaultUser: event.target.value })} />
                </Field>
              </div>
              <Field label="Local shell override" htmlFor="settings-local-shell">
                <TextInput
                  id="settings-local-shell"
                  placeholder="Leave empty for system default"
                  value={draft.localShell}
                  onChange={(event) => edit({ localShell: event.target.value })}
                />
              </Field>
              <CheckField
                id="settings-reconnect"
                label="Auto-reconnect key-auth sessions"
                description="Retry when a key-based SSH session drops unexpectedly"
                checked={draft.reconnectEnabled}
                onChange={(reconnectEnabled) => edit({ reconnectEnabled })}
              />
              <ForwardRulesPanel />
              <div aria-label="Remote files" className="rounded-md border border-line p-3">
                <h4 className="text-xs font-semibold text-ink">Remote files</h4>
                <p className="mt-1 text-xs text-muted">
                  Connect to a host in the terminal, then use <strong>Files</strong> in the toolbar. The tab opens this computer
                  beside that server, and either side can switch to another saved server or an FTP login. Copy checked items
                  either way.
                </p>
              </div>
            </Panel>
          )}
          {section === 'ai' && (
            <Panel title="Korvelt AI" description="Provider, model and keys of the assistant, its context, tools and approvals.">
              <AssistantSettingsPanel />
              <ToolkitsSection />
            </Panel>
          )}
          {section === 'deploy' && (
            <Panel
              title="Korvelt Deploy"
              description="Copy a local project to a saved host after you approve the steps. Turning this off hides Deploy. SSH and Korvelt AI keep working."
            >
              <CheckField
                id="settings-deploy-enabled"
                label="Enable Korvelt Deploy"
                description="Off hides the Deploy tab. Existing host connections stay available."
                checked={draft.deployEnabled}
                onChange={(deployEnabled) => edit({ deployEnabled })}
              />
              <p className="text-xs text-muted">
                Open a host, choose Deploy, then Link project. Build plan shows every copy and restart step before anything runs. .env files and private keys are skipped.
              </p>
            </Panel>
          )}
          {section === 'updates' && (
            <Panel title="Updates" description="Korvelt checks signed release artifacts. Auto-check is controlled in General.">
              <UpdatesPanel />
            </Panel>
          )}
        </div>
      </div>
    </AppDialog>
  );
}
