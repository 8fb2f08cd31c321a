import { useCallback, useEffect, useRef, useState } from 'react';
import { Pencil, RefreshCw, Trash2 } from 'lucide-react';
import { Button } from '../components/ui/button';
import { AlertLine } from '../components/ui/field';
import { Spinner } from '../components/ui/spinner';
import { useHostStore } from '../hosts/host-store';
import { messageOf } from '../lib/command-error';
import { listenWhileMounted } from '../lib/view-subscription';
import { useSettingsStore } from '../settings/settings-store';
import {
  DEPLOY_RUN_OUTPUT_EVENT,
  DEPLOY_RUN_UPDATE_EVENT,
  deployProfilesDelete,
  deployProfilesList,
  type DeployProfile,
  type DeployRunOutputEvent,
  type DeployRunUpdateEvent,
} from './deploy-commands';
import { strategyLabel } from './deploy-labels';
import { DEPLOY_FAILED_MESSAGE, Pill } from './deploy-parts';
import { DeployProfileEditor } from './DeployProfileEditor';
import { ProfileStatusView } from './ProfileStatusView';
import { useActiveDeployProfileStore, useDeployRunStore } from './run-store';

export const DEPLOY_DISABLED_ALERT = 'Korvelt Deploy is disabled in Settings → Deploy. SSH and Korvelt AI stay usable.';

type EditorState = { profile: DeployProfile | null } | null;

/** The deploy tab: the linked projects, and one project's status, plan, run and history. */
export function DeployView({ hostId }: { hostId: string | null }) {
  const hosts = useHostStore((state) => state.hosts);
  const deployEnabled = useSettingsStore((state) => state.settings.deployEnabled);
  const [profiles, setProfiles] = useState<DeployProfile[]>([]);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [editor, setEditor] = useState<EditorState>(null);
  const restoredOnce = useRef(false);

  const host = hostId ? hosts.find((entry) => entry.id === hostId) : undefined;
  const hostLabelOf = (id: string) => hosts.find((entry) => entry.id === id)?.label ?? id;

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      setProfiles(await deployProfilesList());
      setError(null);
      setLoaded(true);
    } catch (failure) {
      setError(messageOf(failure, DEPLOY_FAILED_MESSAGE));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  useEffect(() => {
    const stopUpdates = listenWhileMounted<DeployRunUpdateEvent>(DEPLOY_RUN_UPDATE_EVENT, (event) => {
      useDeployRunStore.getState().update(event);
    });
    const stopOutput = listenWhileMounted<DeployRunOutputEvent>(DEPLOY_RUN_OUTPUT_EVENT, (event) => useDeployRunStore.getState().append(event));
    return () => {
      stopUpdates();
      stopOutput();
    };
  }, []);

  const openProfile = useCallback((id: string) => {
    setOpenId(id);
    useActiveDeployProfileStore.getState().setProfileId(id);
  }, []);

  // Once loaded: the remembered profile once, and the first profile of this tab's host.
  useEffect(() => {
    if (!loaded) return;
    if (!restoredOnce.current) {
      restoredOnce.current = true;
      const active = useActiveDeployProfileStore.getState().profileId;
      if (active && profiles.some((profile) => profile.id === active)) openProfile(active);
    }
    const first = hostId ? profiles.find((profile) => profile.hostId === hostId) : undefined;
    if (first) setOpenId((current) => (current === first.id ? current : (useActiveDeployProfileStore.getState().setProfileId(first.id), first.id)));
  }, [loaded, profiles, hostId, openProfile]);

  const remove = async (profile: DeployProfile) => {
    if (!window.confirm(`Remove the deploy profile "${profile.name}"? Sync history stays local.`)) return;
    try {
      await deployProfilesDelete(profile.id);
      if (openId === profile.id) setOpenId(null);
      await reload();
    } catch (failure) {
      setError(messageOf(failure, DEPLOY_FAILED_MESSAGE));
    }
  };

  const saved = async (profile: DeployProfile) => {
    setEditor(null);
    await reload();
    openProfile(profile.id);
  };

  const open = profiles.find((profile) => profile.id === openId);
  const shown = hostId ? profiles.filter((profile) => profile.hostId === hostId) : profiles;

  return (
    <div className="h-full overflow-y-auto" data-testid="deploy-view">
      <div className="mx-auto max-w-5xl space-y-4 p-6">
        {!deployEnabled && <AlertLine>{DEPLOY_DISABLED_ALERT}</AlertLine>}
        {open ? (
          <ProfileStatusView
            profile={open}
            hostLabel={hostLabelOf(open.hostId)}
            onBack={() => setOpenId(null)}
            onEdit={() => setEditor({ profile: open })}
          />
        ) : (
          <>
            <header className="flex flex-wrap items-start gap-3">
              <div className="mr-auto">
                <h2 className="text-lg font-semibold text-ink">Deploy</h2>
                <p className="text-sm text-muted">
                  {host ? `Projects linked to ${host.label}.` : 'Copy a local project to a host. Nothing is sent until you approve the plan.'}
                </p>
              </div>
              <Button variant="secondary" size="sm" onClick={() => void reload()} disabled={loading}>
                <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
                Refresh
              </Button>
              <Button
                size="sm"
                disabled={hosts.length === 0}
                title={hosts.length === 0 ? 'Add a host first' : 'Link a local folder to a host'}
                onClick={() => setEditor({ profile: null })}
              >
                {host ? `Link project to ${host.label}` : 'Link project'}
              </Button>
            </header>
            {error && <AlertLine>{error}</AlertLine>}
            {!loaded && !error ? (
              <p className="flex items-center gap-2 text-sm text-muted">
                <Spinner />
                Loading deploy profiles…
              </p>
            ) : shown.length === 0 ? (
              <div className="rounded-lg border border-dashed border-line p-8 text-center">
                <p className="text-sm font-medium text-ink">No projects linked yet</p>
                <p className="mt-1 text-sm text-muted">
                  {host
                    ? `Link a local folder to ${host.label} to start deploying.`
                    : 'Link a local folder to a host, review what changed, then approve the copy.'}
                </p>
              </div>
            ) : (
              <ul className="grid gap-3 sm:grid-cols-2" aria-label="Deploy profiles">
                {shown.map((profile) => (
                  <li key={profile.id} data-testid="deploy-profile-card" className="rounded-lg border border-line bg-surface hover:border-subtle/60">
                    <button type="button" className="block w-full px-4 pb-2 pt-3 text-left" onClick={() => openProfile(profile.id)}>
                      <span className="flex items-center gap-2">
                        <span className="font-medium text-ink">{profile.name}</span>
                        <Pill>{profile.environment}</Pill>
                      </span>
                      <span className="mt-1 block truncate font-mono text-xs text-muted">
                        {profile.localPath} → {hostLabelOf(profile.hostId)}:{profile.remotePath}
                      </span>
                      <span className="mt-0.5 block text-xs text-subtle">
                        {profile.branch} · {strategyLabel(profile.syncStrategy)}
                      </span>
                    </button>
                    <div className="flex justify-end gap-1 px-2 pb-2">
                      <Button variant="ghost" size="sm" onClick={() => setEditor({ profile })}>
                        <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
                        Edit
                      </Button>
                      <Button variant="danger-ghost" size="sm" onClick={() => void remove(profile)}>
                        <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
                        Remove
                      </Button>
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </>
        )}
      </div>
      <DeployProfileEditor
        open={editor !== null}
        profile={editor?.profile ?? null}
        presetHostId={hostId}
        onClose={() => setEditor(null)}
        onSaved={(profile) => void saved(profile)}
      />
    </div>
  );
}
