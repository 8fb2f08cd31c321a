import { describe, expect, it } from 'vitest';
import type { DeployProfile, DeployRecipe } from './deploy-commands';
import {
  advancedSectionStartsOpen,
  draftOfProfile,
  excludeList,
  newProfileDraft,
  profileInputOf,
  REQUIRED_MESSAGE,
  snippetOfCommands,
  unusedBuildCommandNote,
  withRecipe,
  withSmallServerRule,
} from './profile-form';
import { snippetFormErrors } from '../snippets/snippet-form';

const filled = { ...newProfileDraft('h1'), name: ' api ', localPath: ' /home/me/api ', remotePath: ' /srv/api ' };

const recipe: DeployRecipe = {
  id: 'node',
  name: 'Node',
  summary: 'Node app',
  environment: 'staging',
  syncStrategy: 'rsync',
  buildLocal: false,
  buildCommand: 'npm ci',
  artifactPath: null,
  remoteBuildCommand: null,
  restartCommand: 'pm2 restart app',
  excludePatterns: ['node_modules/'],
};

describe('saving a profile', () => {
  it('trims texts, defaults a blank branch to main and drops blank exclude lines', () => {
    const draft = { ...filled, branch: '   ', excludePatterns: excludeList('dist/\n\n  .cache/ \r\n'), buildCommand: '  ', healthCheckUrl: ' https://x/health ' };
    expect(profileInputOf(draft)).toEqual({
      input: expect.objectContaining({
        name: 'api',
        localPath: '/home/me/api',
        remotePath: '/srv/api',
        branch: 'main',
        excludePatterns: ['dist/', '.cache/'],
        buildCommand: null,
        healthCheckUrl: 'https://x/health',
      }),
    });
  });

  it.each([
    ['name', { name: '  ' }],
    ['host', { hostId: '' }],
    ['local path', { localPath: '' }],
    ['remote path', { remotePath: ' ' }],
  ])('refuses a missing %s', (_why, patch) => {
    expect(profileInputOf({ ...filled, ...patch })).toEqual({ error: REQUIRED_MESSAGE });
  });

  it('sends the bare repository fields unchanged after switching away from git push', () => {
    const draft = { ...filled, syncStrategy: 'sftp' as const, bareRepoUrl: 'ssh://git@h/r.git', hookInstallPath: '/r.git/hooks/post-receive' };
    const result = profileInputOf(draft);
    expect('input' in result && [result.input.bareRepoUrl, result.input.hookInstallPath]).toEqual(['ssh://git@h/r.git', '/r.git/hooks/post-receive']);
  });
});

describe('small servers and recipes', () => {
  it('builds locally with npm run build on a host tagged small-vps, and leaves other hosts alone', () => {
    const draft = newProfileDraft('h1');
    expect(withSmallServerRule(draft, { tags: ['small-vps'] })).toMatchObject({ buildLocal: true, buildCommand: 'npm run build' });
    expect(withSmallServerRule(draft, { tags: ['web'] })).toBe(draft);
    expect(withSmallServerRule(draft, undefined)).toBe(draft);
  });

  it('copies a recipe, its excludes as a copy, then applies the small-server rule', () => {
    const applied = withRecipe(newProfileDraft('h1'), recipe, { tags: ['small-vps'] });
    expect(applied).toMatchObject({ environment: 'staging', syncStrategy: 'rsync', restartCommand: 'pm2 restart app', buildLocal: true, buildCommand: 'npm run build' });
    applied.excludePatterns.push('more/');
    expect(recipe.excludePatterns).toEqual(['node_modules/']);
  });
});

describe('opening an existing profile', () => {
  const profile = { ...filled, id: 'p1', excludePatterns: [] } as DeployProfile;
  it.each([
    ['plain', {}, false],
    ['branch develop', { branch: 'develop' }, true],
    ['blank exclude lines only', { excludePatterns: [' ', ''] }, false],
    ['a restart command', { restartCommand: 'systemctl restart x' }, true],
    ['build locally', { buildLocal: true }, true],
  ])('%s', (_why, patch, open) => {
    expect(advancedSectionStartsOpen(draftOfProfile({ ...profile, ...patch } as DeployProfile))).toBe(open);
  });

  it('reads absent optional fields as null and an absent build flag as false', () => {
    const sparse = { id: 'p', name: 'n', hostId: 'h', localPath: 'l', remotePath: 'r', environment: 'staging', branch: 'main', syncStrategy: 'sftp' } as DeployProfile;
    expect(draftOfProfile(sparse)).toMatchObject({ buildLocal: false, buildCommand: null, bareRepoUrl: null, excludePatterns: [] });
  });
});

describe('the commands as a snippet', () => {
  it.each([
    [{ buildCommand: 'npm run build', restartCommand: null }, '# local build\nnpm run build'],
    [{ buildCommand: null, restartCommand: 'systemctl restart api' }, '# remote restart\nsystemctl restart api'],
    [{ buildCommand: 'make', restartCommand: 'systemctl restart api' }, '# local build\nmake\n# remote restart\nsystemctl restart api'],
  ])('%o', (patch, command) => {
    expect(snippetOfCommands({ ...filled, ...patch }, ' api cmds ')).toEqual({
      name: 'api cmds',
      command,
      description: 'Generated from deploy profile "api".',
      tags: ['deploy'],
    });
  });

  it('has none without commands and names an unnamed profile', () => {
    expect(snippetOfCommands(filled, 'x')).toBeNull();
    expect(snippetOfCommands({ ...filled, name: ' ', buildCommand: 'make' }, 'x')?.description).toBe('Generated from deploy profile "(unnamed)".');
  });

  it('shortens a long profile name so that the snippet keeps a description the snippet store takes', () => {
    const snippet = snippetOfCommands({ ...filled, name: 'ü'.repeat(600), buildCommand: 'make' }, 'x')!;
    expect(snippetFormErrors({ ...snippet, description: snippet.description ?? '' })).toEqual({});
    expect(snippet.description).toMatch(/^Generated from deploy profile "ü+…"\.$/);
  });
});

describe('unusedBuildCommandNote', () => {
  it.each([
    [{ buildCommand: 'npm run build', buildLocal: false, syncStrategy: 'rsync' }, /“Build on server” is chosen/],
    [{ buildCommand: 'npm run build', buildLocal: undefined, syncStrategy: 'sftp' }, /“Build on server” is chosen/],
    [{ buildCommand: 'npm run build', buildLocal: true, syncStrategy: 'git_push' }, /git push deploy sends commits/],
    [{ buildCommand: 'npm run build', buildLocal: true, syncStrategy: 'rsync' }, null],
    [{ buildCommand: '   ', buildLocal: false, syncStrategy: 'rsync' }, null],
    [{ buildCommand: null, buildLocal: false, syncStrategy: 'sftp' }, null],
  ])('%o', (profile, expected) => {
    const note = unusedBuildCommandNote(profile);
    if (expected === null) expect(note).toBeNull();
    else expect(note).toMatch(expected);
  });
});
