import type { Host } from '../lib/records';
import { MAX_SNIPPET_DESCRIPTION } from '../snippets/snippet-form';
import type { DeployProfile, DeployProfileInput, DeployRecipe } from './deploy-commands';

// The deploy profile editor's draft and the rules that fill, change and send it.

export type ProfileDraft = DeployProfileInput;

export const REQUIRED_MESSAGE = 'Name, host, local path, and remote path are required.';
export const SMALL_SERVER_TAG = 'small-vps';

export function newProfileDraft(hostId: string | null): ProfileDraft {
  return {
    name: '',
    hostId: hostId ?? '',
    localPath: '',
    remotePath: '',
    environment: 'development',
    branch: 'main',
    syncStrategy: 'sftp',
    excludePatterns: [],
    buildCommand: null,
    buildLocal: false,
    artifactPath: null,
    remoteBuildCommand: null,
    restartCommand: null,
    bareRepoUrl: null,
    hookInstallPath: null,
    healthCheckUrl: null,
  };
}

export function draftOfProfile(profile: DeployProfile): ProfileDraft {
  return {
    name: profile.name,
    hostId: profile.hostId,
    localPath: profile.localPath,
    remotePath: profile.remotePath,
    environment: profile.environment,
    branch: profile.branch,
    syncStrategy: profile.syncStrategy,
    excludePatterns: [...(profile.excludePatterns ?? [])],
    buildCommand: profile.buildCommand ?? null,
    buildLocal: profile.buildLocal ?? false,
    artifactPath: profile.artifactPath ?? null,
    remoteBuildCommand: profile.remoteBuildCommand ?? null,
    restartCommand: profile.restartCommand ?? null,
    bareRepoUrl: profile.bareRepoUrl ?? null,
    hookInstallPath: profile.hookInstallPath ?? null,
    healthCheckUrl: profile.healthCheckUrl ?? null,
  };
}

/** A host tagged for small servers builds here and copies only the output. */
export function withSmallServerRule(draft: ProfileDraft, host: Pick<Host, 'tags'> | undefined): ProfileDraft {
  if (!host?.tags.includes(SMALL_SERVER_TAG)) return draft;
  if (draft.buildLocal && draft.buildCommand === 'npm run build') return draft;
  return { ...draft, buildLocal: true, buildCommand: 'npm run build' };
}

export function withRecipe(draft: ProfileDraft, recipe: DeployRecipe, host: Pick<Host, 'tags'> | undefined): ProfileDraft {
  return withSmallServerRule(
    {
      ...draft,
      environment: recipe.environment,
      syncStrategy: recipe.syncStrategy,
      buildLocal: recipe.buildLocal,
      buildCommand: recipe.buildCommand ?? null,
      artifactPath: recipe.artifactPath ?? null,
      remoteBuildCommand: recipe.remoteBuildCommand ?? null,
      restartCommand: recipe.restartCommand ?? null,
      excludePatterns: [...recipe.excludePatterns],
    },
    host,
  );
}

/** Whether an existing profile opens with "Build, restart, and excludes" expanded. */
export function advancedSectionStartsOpen(draft: ProfileDraft): boolean {
  return Boolean(
    draft.buildCommand ||
      draft.restartCommand ||
      draft.remoteBuildCommand ||
      draft.artifactPath ||
      draft.buildLocal ||
      draft.healthCheckUrl ||
      draft.excludePatterns.some((pattern) => pattern.trim() !== '') ||
      (draft.branch.trim() !== '' && draft.branch.trim() !== 'main'),
  );
}

/** An emptied optional field is absent. */
export const optionalText = (value: string): string | null => (value === '' ? null : value);

const trimmedOrNull = (value: string | null) => {
  const trimmed = value?.trim() ?? '';
  return trimmed === '' ? null : trimmed;
};

export const excludeText = (patterns: readonly string[]) => patterns.join('\n');
export const excludeList = (text: string) => text.split(/\r?\n/);

/** The input the core receives, or the sentence that says what is missing. */
export function profileInputOf(draft: ProfileDraft): { input: DeployProfileInput } | { error: string } {
  const input: DeployProfileInput = {
    ...draft,
    name: draft.name.trim(),
    localPath: draft.localPath.trim(),
    remotePath: draft.remotePath.trim(),
    branch: draft.branch.trim() || 'main',
    excludePatterns: draft.excludePatterns.map((pattern) => pattern.trim()).filter((pattern) => pattern !== ''),
    buildCommand: trimmedOrNull(draft.buildCommand),
    artifactPath: trimmedOrNull(draft.artifactPath),
    remoteBuildCommand: trimmedOrNull(draft.remoteBuildCommand),
    restartCommand: trimmedOrNull(draft.restartCommand),
    bareRepoUrl: trimmedOrNull(draft.bareRepoUrl),
    hookInstallPath: trimmedOrNull(draft.hookInstallPath),
    healthCheckUrl: trimmedOrNull(draft.healthCheckUrl),
  };
  if (!input.name || !input.hostId || !input.localPath || !input.remotePath) return { error: REQUIRED_MESSAGE };
  return { input };
}

export interface CommandSnippet {
  name: string;
  command: string;
  description: string;
  tags: string[];
}

/** The build and restart commands as one snippet; null while neither is set. */
export function snippetOfCommands(draft: ProfileDraft, name: string): CommandSnippet | null {
  const parts: string[] = [];
  const build = draft.buildCommand?.trim();
  const restart = draft.restartCommand?.trim();
  if (build) parts.push(`# local build\n${build}`);
  if (restart) parts.push(`# remote restart\n${restart}`);
  if (parts.length === 0) return null;
  return { name: name.trim(), command: parts.join('\n'), description: generatedDescription(draft.name.trim() || '(unnamed)'), tags: ['deploy'] };
}

/** Names the profile, shortened where a long name would make the description too long to store. */
function generatedDescription(profileName: string): string {
  const described = (name: string) => `Generated from deploy profile "${name}".`;
  const room = MAX_SNIPPET_DESCRIPTION - [...described('')].length;
  const characters = [...profileName];
  return described(characters.length <= room ? profileName : `${characters.slice(0, room - 1).join('')}…`);
}

export const hostOptionLabel = (host: Pick<Host, 'label' | 'username' | 'address'>) => `${host.label} (${host.username}@${host.address})`;

/** Why a local build command the user typed will not run, or null when it will (or there is none). */
export function unusedBuildCommandNote(profile: { buildCommand: string | null; buildLocal?: boolean; syncStrategy: string }): string | null {
  if (!profile.buildCommand?.trim()) return null;
  if (profile.syncStrategy === 'git_push') return 'The local build command is not run: a git push deploy sends commits, and the server’s hook runs the remote build command.';
  if (!profile.buildLocal) return 'The local build command is not run: “Build on server” is chosen, so only the remote build command runs. Choose “Build locally” to run it.';
  return null;
}
