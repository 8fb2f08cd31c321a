import { useEffect, useState, type ReactNode } from 'react';
import { ChevronRight } from 'lucide-react';
import { AppDialog } from '../components/ui/dialog';
import { Button } from '../components/ui/button';
import { AlertLine, Field, Select, TextArea, TextInput } from '../components/ui/field';
import { useHostStore } from '../hosts/host-store';
import { chooseFolder } from '../lib/command-client';
import { messageOf } from '../lib/command-error';
import {
  deployProfilesCreate,
  deployProfilesUpdate,
  deployRecipesList,
  type DeployProfile,
  type DeployRecipe,
  type DeployEnvironment,
  type SyncStrategy,
} from './deploy-commands';
import { CommandsSnippetSaver } from './CommandsSnippetSaver';
import {
  advancedSectionStartsOpen,
  draftOfProfile,
  excludeList,
  excludeText,
  hostOptionLabel,
  newProfileDraft,
  optionalText,
  profileInputOf,
  withRecipe,
  withSmallServerRule,
  unusedBuildCommandNote,
  type ProfileDraft,
} from './profile-form';

export const PROFILE_SAVE_FAILED = 'Could not save the deploy profile.';

interface DeployProfileEditorProps {
  open: boolean;
  /** The profile being edited; none for a new one. */
  profile: DeployProfile | null;
  presetHostId?: string | null;
  presetRecipeId?: string | null;
  onClose: () => void;
  onSaved: (profile: DeployProfile) => void;
}

type OptionalField = 'buildCommand' | 'artifactPath' | 'remoteBuildCommand' | 'restartCommand' | 'bareRepoUrl' | 'hookInstallPath' | 'healthCheckUrl';

/** Links a local folder to a saved host and a remote folder, or edits such a link. */
export function DeployProfileEditor({ open, profile, presetHostId = null, presetRecipeId = null, onClose, onSaved }: DeployProfileEditorProps) {
  const hosts = useHostStore((state) => state.hosts);
  const [draft, setDraft] = useState<ProfileDraft>(() => newProfileDraft(null));
  const [recipes, setRecipes] = useState<DeployRecipe[]>([]);
  const [recipeId, setRecipeId] = useState('');
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const hostOf = (id: string) => useHostStore.getState().hosts.find((host) => host.id === id);

  useEffect(() => {
    if (!open) return;
    setError(null);
    setSaving(false);
    if (profile) {
      const filled = draftOfProfile(profile);
      setDraft(filled);
      setRecipeId('');
      setAdvancedOpen(advancedSectionStartsOpen(filled));
    } else {
      const hostId = presetHostId ?? useHostStore.getState().hosts[0]?.id ?? null;
      setDraft(withSmallServerRule(newProfileDraft(hostId), hostId ? hostOf(hostId) : undefined));
      setRecipeId('');
      setAdvancedOpen(false);
    }
    let current = true;
    deployRecipesList()
      .then((list) => {
        if (!current) return;
        setRecipes(list);
        const preset = !profile && presetRecipeId ? list.find((recipe) => recipe.id === presetRecipeId) : undefined;
        if (preset) {
          setRecipeId(preset.id);
          setDraft((now) => withRecipe(now, preset, hostOf(now.hostId)));
          setAdvancedOpen(true);
        }
      })
      .catch(() => current && setRecipes([]));
    return () => {
      current = false;
    };
  }, [open, profile, presetHostId, presetRecipeId]);

  const edit = (patch: Partial<ProfileDraft>) => setDraft((now) => ({ ...now, ...patch }));
  const editOptional = (field: OptionalField) => (value: string) => edit({ [field]: optionalText(value) } as Partial<ProfileDraft>);

  const chooseHost = (hostId: string) => {
    const changed = withSmallServerRule({ ...draft, hostId }, hostOf(hostId));
    setDraft(changed);
    if (changed.buildLocal !== draft.buildLocal || changed.buildCommand !== draft.buildCommand) setAdvancedOpen(true);
  };

  const chooseRecipe = (id: string) => {
    setRecipeId(id);
    const recipe = recipes.find((entry) => entry.id === id);
    if (recipe) setDraft((now) => withRecipe(now, recipe, hostOf(now.hostId)));
  };

  const browse = async () => {
    try {
      const folder = await chooseFolder();
      if (folder) edit({ localPath: folder });
    } catch (failure) {
      setError(messageOf(failure, 'Could not open the folder chooser.'));
    }
  };

  const save = async () => {
    const built = profileInputOf(draft);
    if ('error' in built) return setError(built.error);
    setSaving(true);
    setError(null);
    try {
      const saved = profile ? await deployProfilesUpdate(profile.id, built.input) : await deployProfilesCreate(built.input);
      onSaved(saved);
    } catch (failure) {
      setError(messageOf(failure, PROFILE_SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const chosenRecipe = recipes.find((recipe) => recipe.id === recipeId);
  const editing = profile !== null;

  return (
    <AppDialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={editing ? 'Edit deploy profile' : 'Link project'}
      description={editing ? 'Update where this project is copied and how it restarts.' : 'Choose a folder and a host. Nothing is copied until you approve the plan.'}
      size="lg"
      testId="deploy-profile-editor"
      footer={
        <>
          <p className="mr-auto text-xs text-muted">
            {editing ? 'Changes apply the next time you deploy.' : 'After linking, open the project and choose Build plan. Nothing runs until you approve.'}
          </p>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={saving || hosts.length === 0}>
            {editing ? 'Save changes' : 'Link project'}
          </Button>
        </>
      }
    >
      <form
        className="space-y-4"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        {error && <AlertLine>{error}</AlertLine>}
        <div className="grid grid-cols-2 gap-3">
          <Field label="Name" htmlFor="deploy-name">
            <TextInput id="deploy-name" placeholder="api-prod" required autoFocus value={draft.name} onChange={(event) => edit({ name: event.target.value })} />
          </Field>
          <Field label="Environment" htmlFor="deploy-environment">
            <Select id="deploy-environment" value={draft.environment} onChange={(event) => edit({ environment: event.target.value as DeployEnvironment })}>
              <option value="development">Development</option>
              <option value="staging">Staging</option>
              <option value="production">Production — approve each step</option>
            </Select>
          </Field>
          <Field label="Host" htmlFor="deploy-host">
            <Select id="deploy-host" value={draft.hostId} onChange={(event) => chooseHost(event.target.value)}>
              <option value="" disabled>
                Select a host
              </option>
              {hosts.map((host) => (
                <option key={host.id} value={host.id}>
                  {hostOptionLabel(host)}
                </option>
              ))}
            </Select>
          </Field>
          <Field label="How to copy" htmlFor="deploy-strategy">
            <Select id="deploy-strategy" value={draft.syncStrategy} onChange={(event) => edit({ syncStrategy: event.target.value as SyncStrategy })}>
              <option value="sftp">SFTP — uses this host’s SSH session</option>
              <option value="rsync">rsync — needs rsync on this computer</option>
              <option value="git_push">Git push — bare repo already on the server</option>
            </Select>
          </Field>
        </div>
        <Field label="Local folder" htmlFor="deploy-local-path">
          <div className="flex gap-2">
            <TextInput
              id="deploy-local-path"
              placeholder="/home/you/projects/my-app"
              required
              value={draft.localPath}
              onChange={(event) => edit({ localPath: event.target.value })}
            />
            <Button variant="secondary" onClick={() => void browse()}>
              Browse
            </Button>
          </div>
        </Field>
        <Field label="Remote folder" htmlFor="deploy-remote-path">
          <TextInput id="deploy-remote-path" placeholder="/srv/api" required value={draft.remotePath} onChange={(event) => edit({ remotePath: event.target.value })} />
        </Field>
        {draft.syncStrategy === 'git_push' && (
          <div className="grid grid-cols-2 gap-3">
            <Field label="Bare repo URL" htmlFor="deploy-bare-repo" hint="Korvelt pushes the branch here. The server hook updates the live folder.">
              <TextInput
                id="deploy-bare-repo"
                placeholder="ssh://deploy@example.com/var/repo/my-app.git"
                required
                value={draft.bareRepoUrl ?? ''}
                onChange={(event) => editOptional('bareRepoUrl')(event.target.value)}
              />
            </Field>
            <Field label="Hook path (optional)" htmlFor="deploy-hook-path">
              <TextInput
                id="deploy-hook-path"
                placeholder="/var/repo/my-app.git/hooks/post-receive"
                value={draft.hookInstallPath ?? ''}
                onChange={(event) => editOptional('hookInstallPath')(event.target.value)}
              />
            </Field>
          </div>
        )}
        <section className="rounded-lg border border-line">
          <button
            type="button"
            aria-expanded={advancedOpen}
            onClick={() => setAdvancedOpen((now) => !now)}
            className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm font-medium text-ink"
          >
            <ChevronRight className={advancedOpen ? 'h-4 w-4 rotate-90 transition-transform' : 'h-4 w-4 transition-transform'} aria-hidden="true" />
            Build, restart, and excludes
          </button>
          {advancedOpen && (
            <div className="space-y-4 border-t border-line px-3 py-3">
              {!editing && recipes.length > 0 && (
                <Field label="Start from a recipe" htmlFor="deploy-recipe" hint={chosenRecipe?.summary}>
                  <Select id="deploy-recipe" value={recipeId} onChange={(event) => chooseRecipe(event.target.value)}>
                    <option value="">Blank</option>
                    {recipes.map((recipe) => (
                      <option key={recipe.id} value={recipe.id}>
                        {recipe.name}
                      </option>
                    ))}
                  </Select>
                </Field>
              )}
              <div className="grid grid-cols-2 gap-3">
                <Field label="Branch" htmlFor="deploy-branch">
                  <TextInput id="deploy-branch" value={draft.branch} onChange={(event) => edit({ branch: event.target.value })} />
                </Field>
                <OptionalInput id="deploy-health" label="Health check URL" placeholder="https://example.com/health" value={draft.healthCheckUrl} onChange={editOptional('healthCheckUrl')} />
                <OptionalInput
                  id="deploy-build"
                  label="Local build command"
                  placeholder="npm run build"
                  value={draft.buildCommand}
                  onChange={editOptional('buildCommand')}
                  hint={unusedBuildCommandNote(draft) ?? (draft.buildLocal && draft.buildCommand?.trim() ? 'Runs here before the transfer (“Build locally”).' : undefined)}
                />
                <OptionalInput
                  id="deploy-artifact"
                  label="Artifact path"
                  placeholder="dist/"
                  value={draft.artifactPath}
                  onChange={editOptional('artifactPath')}
                  hint={
                    <>
                      Subfolder inside Local path that contains the build output (e.g. <code>dist/</code>). Leave blank if Local path already points at the final files.
                    </>
                  }
                />
                <OptionalInput
                  id="deploy-remote-build"
                  label="Remote build command"
                  placeholder="npm ci --omit=dev"
                  value={draft.remoteBuildCommand}
                  onChange={editOptional('remoteBuildCommand')}
                />
                <OptionalInput
                  id="deploy-restart"
                  label="Restart command"
                  placeholder="sudo systemctl restart my-app"
                  value={draft.restartCommand}
                  onChange={editOptional('restartCommand')}
                />
              </div>
              <fieldset className="space-y-2">
                <legend className="text-xs font-medium text-muted">Deployment build mode</legend>
                <BuildMode checked={draft.buildLocal} onChoose={() => edit({ buildLocal: true })} label="Build locally" text="Build here, then transfer production output only." />
                <BuildMode checked={!draft.buildLocal} onChoose={() => edit({ buildLocal: false })} label="Build on server" text="Transfer source and build inputs, then build on the server." />
              </fieldset>
              <Field
                label="Skip these paths (one per line)"
                htmlFor="deploy-excludes"
                hint=".git folders, .env files and private keys are already skipped. On a small VPS, build on this computer and copy only the output folder."
              >
                <TextArea
                  id="deploy-excludes"
                  rows={3}
                  placeholder={'node_modules/\n.git/'}
                  value={excludeText(draft.excludePatterns)}
                  onChange={(event) => edit({ excludePatterns: excludeList(event.target.value) })}
                />
              </Field>
              <CommandsSnippetSaver draft={draft} onError={setError} />
            </div>
          )}
        </section>
      </form>
    </AppDialog>
  );
}

function OptionalInput(props: { id: string; label: string; placeholder: string; value: string | null; onChange: (value: string) => void; hint?: ReactNode }) {
  return (
    <Field label={props.label} htmlFor={props.id} hint={props.hint}>
      <TextInput id={props.id} placeholder={props.placeholder} value={props.value ?? ''} onChange={(event) => props.onChange(event.target.value)} />
    </Field>
  );
}

function BuildMode({ checked, onChoose, label, text }: { checked: boolean; onChoose: () => void; label: string; text: string }) {
  const id = `deploy-build-mode-${label.replace(/\s+/g, '-').toLowerCase()}`;
  return (
    <div className="flex items-start gap-3">
      <input id={id} type="radio" name="deploy-build-mode" checked={checked} onChange={onChoose} className="mt-0.5 h-4 w-4 accent-[rgb(var(--accent))]" />
      <label htmlFor={id} className="text-sm leading-5">
        <span className="font-medium text-ink">{label}</span>
        <span className="block text-xs text-muted">{text}</span>
      </label>
    </div>
  );
}
