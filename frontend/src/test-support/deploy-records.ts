import type { DeployProfile, DeployRun, DeployStepResult } from '../deploy/deploy-commands';

export function aDeployStep(id: string, fields: Partial<DeployStepResult> = {}): DeployStepResult {
  return {
    id,
    summary: `Step ${id}`,
    command: `run ${id}`,
    target: 'ssh',
    kind: 'remote_exec',
    risk: 'execute',
    status: 'pending',
    startedAt: null,
    durationMs: null,
    exitCode: null,
    stdout: '',
    stderr: '',
    truncated: false,
    errorMessage: null,
    ...fields,
  };
}

export function aDeployRun(fields: Partial<DeployRun> = {}): DeployRun {
  return {
    id: 'run-0001-xyz',
    profileId: 'prof-1234-abcd',
    startedAt: 1_700_000_000,
    finishedAt: null,
    outcome: 'pending',
    kind: 'deploy',
    liveRevisionAfter: null,
    steps: [aDeployStep('a'), aDeployStep('b')],
    ...fields,
  };
}

export function aDeployProfile(fields: Partial<DeployProfile> = {}): DeployProfile {
  return {
    id: 'prof-1234-abcd',
    name: 'api',
    hostId: 'h1',
    localPath: '/home/me/api',
    remotePath: '/srv/api',
    environment: 'production',
    branch: 'main',
    syncStrategy: 'sftp',
    excludePatterns: [],
    buildCommand: null,
    artifactPath: null,
    remoteBuildCommand: null,
    restartCommand: null,
    bareRepoUrl: null,
    hookInstallPath: null,
    healthCheckUrl: null,
    ...fields,
  };
}
