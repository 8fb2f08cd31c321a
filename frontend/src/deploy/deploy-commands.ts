import { invokeCommand } from '../lib/command-client';

// The deploy records as the page reads them, and one wrapper per deploy command it sends.

export type DeployEnvironment = 'development' | 'staging' | 'production';
export type SyncStrategy = 'sftp' | 'rsync' | 'git_push';

export interface DeployProfileInput {
  name: string;
  hostId: string;
  localPath: string;
  remotePath: string;
  environment: DeployEnvironment;
  branch: string;
  syncStrategy: SyncStrategy;
  excludePatterns: string[];
  buildCommand: string | null;
  buildLocal: boolean;
  artifactPath: string | null;
  remoteBuildCommand: string | null;
  restartCommand: string | null;
  bareRepoUrl: string | null;
  hookInstallPath: string | null;
  healthCheckUrl: string | null;
}

export interface DeployProfile extends Omit<DeployProfileInput, 'buildLocal'> {
  id: string;
  buildLocal?: boolean;
  lastLocalRevision?: string | null;
  lastRemoteRevision?: string | null;
  createdAt?: number;
  updatedAt?: number;
}

export interface DeployRecipe {
  id: string;
  name: string;
  summary: string;
  environment: DeployEnvironment;
  syncStrategy: SyncStrategy;
  buildLocal: boolean;
  buildCommand: string | null;
  artifactPath: string | null;
  remoteBuildCommand: string | null;
  restartCommand: string | null;
  excludePatterns: string[];
}

export interface DeployStatus {
  profileId?: string;
  local: { repository: boolean; revision: string | null; branch: string | null; dirty: boolean; log: string[]; note?: string | null };
  remote: { revision: string | null; probedAt: number | null; note?: string | null };
  aheadBy?: number | null;
}

export interface DeployStep {
  id: string;
  kind: string;
  target: string;
  summary: string;
  command: string;
  preview: string;
  risk: string;
}

export interface DeployPlan {
  profileId: string;
  steps: DeployStep[];
  environment?: string;
  [field: string]: unknown;
}

export interface DeployStepResult {
  id: string;
  summary: string;
  command: string;
  target: string;
  kind: string;
  risk: string;
  status: string;
  startedAt: number | null;
  durationMs: number | null;
  exitCode: number | null;
  stdout: string;
  stderr: string;
  truncated: boolean;
  errorMessage: string | null;
}

export interface DeployRun {
  id: string;
  profileId: string;
  startedAt: number;
  finishedAt: number | null;
  outcome: string;
  kind: string;
  liveRevisionAfter: string | null;
  steps: DeployStepResult[];
}

export interface RollbackPreview {
  plan: DeployPlan | null;
  previousLiveRevision: string | null;
}

export interface DeployRunUpdateEvent {
  runId: string;
  step: DeployStepResult;
  outcome: string;
}

export interface DeployRunOutputEvent {
  runId: string;
  stepId: string;
  stream: 'stdout' | 'stderr';
  text: string;
}

export const DEPLOY_RUN_UPDATE_EVENT = 'deploy:run:update';
export const DEPLOY_RUN_OUTPUT_EVENT = 'deploy:run:output';
export const HISTORY_LIMIT = 25;

export const deployProfilesList = () => invokeCommand<DeployProfile[]>('deploy_profiles_list');
export const deployProfilesCreate = (input: DeployProfileInput) => invokeCommand<DeployProfile>('deploy_profiles_create', { input });
export const deployProfilesUpdate = (id: string, input: DeployProfileInput) =>
  invokeCommand<DeployProfile>('deploy_profiles_update', { id, input });
export const deployProfilesDelete = (id: string) => invokeCommand<null>('deploy_profiles_delete', { id });
export const deployRecipesList = () => invokeCommand<DeployRecipe[]>('deploy_recipes_list');
export const deployStatus = (id: string) => invokeCommand<DeployStatus>('deploy_status', { id });
export const deployDiff = (id: string) => invokeCommand<string>('deploy_diff', { id, paths: [] });
export const deployPlanBuild = (profileId: string) =>
  invokeCommand<DeployPlan>('deploy_plan_build', { args: { profileId, dryRun: false } });
export const deployRunStart = (profileId: string, plan: DeployPlan) =>
  invokeCommand<DeployRun>('deploy_run_start', { args: { profileId, plan, triggeredBy: 'user' } });
export const deployRunCancel = (runId: string) => invokeCommand<null>('deploy_run_cancel', { runId });
export const deployRollbackPreview = (profileId: string) =>
  invokeCommand<RollbackPreview>('deploy_rollback_preview', { args: { profileId } });
export const deployRollbackStart = (profileId: string) => invokeCommand<DeployRun>('deploy_rollback_start', { args: { profileId } });
export const deployRunList = (profileId: string) =>
  invokeCommand<DeployRun[]>('deploy_run_list', { args: { profileId, limit: HISTORY_LIMIT } });
export const deployAuditExport = (profileId: string) =>
  invokeCommand<string>('deploy_audit_export', { args: { profileId, limit: HISTORY_LIMIT } });
