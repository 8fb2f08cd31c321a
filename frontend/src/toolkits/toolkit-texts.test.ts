import { describe, expect, it } from 'vitest';
import { catalogByline, installedToolkitSummary, isCatalogEntryInstalled, manifestPreviewLines } from './toolkit-texts';

describe('a catalog entry', () => {
  it.each([
    ['author and tags', { author: 'Korvelt Terminal', tags: ['linux', 'basics'] }, 'Korvelt Terminal · linux, basics'],
    ['no tags, so no dangling separator', { author: 'Ops team', tags: [] }, 'Ops team'],
  ])('byline with %s', (_why, entry, text) => expect(catalogByline(entry)).toBe(text));

  const install = (catalogId: string, installedToolkitId: string | null) => ({ catalogId, installedToolkitId });
  it.each([
    ['never installed', [], [], false],
    ['installed and still loaded', [install('docker', 't1')], ['t1'], true],
    ['another entry installed', [install('systemd', 't1')], ['t1'], false],
    ['installed, then its toolkit unloaded: may be installed again', [install('docker', 't1')], [], false],
    ['unloaded once, installed again', [install('docker', 't2'), install('docker', 't1')], ['t2'], true],
    ['an install that names no toolkit', [install('docker', null)], [], true],
  ] as const)('%s', (_why, installs, loaded, expected) => {
    expect(isCatalogEntryInstalled('docker', installs, loaded)).toBe(expected);
  });

  it.each([
    ['the same toolkit loaded from a folder, never installed here', [], ['docker'], true],
    ['another toolkit loaded from a folder', [], ['systemd'], false],
    ['loaded from a folder after its install was unloaded', [install('docker', 't1')], ['docker'], true],
  ] as const)('%s', (_why, installs, manifests, expected) => {
    expect(isCatalogEntryInstalled('docker', installs, [], manifests)).toBe(expected);
  });
});

describe('the manifest preview', () => {
  const manifest = { name: 'Ops kit', version: '2.1', author: 'Ops team', permissions: { snippets: true, prompts: false, tools: true }, signature: null };

  it('names the toolkit, its version and author, and every permission flag', () => {
    expect(manifestPreviewLines(manifest)).toEqual({
      title: 'Ops kit v2.1 · Ops team',
      permissions: 'Permissions: snippets=true prompts=false tools=true',
      signature: 'Unsigned toolkit (allowed in OSS builds).',
    });
  });

  it.each([
    ['a signature', 'U1NIU0lH', 'Signature present — unverified signatures are blocked on load.'],
    ['a blank signature, which the installer treats as none', '  ', 'Unsigned toolkit (allowed in OSS builds).'],
  ])('with %s', (_why, signature, line) => expect(manifestPreviewLines({ ...manifest, signature }).signature).toBe(line));

  it('leaves the separator out for an empty author', () => {
    expect(manifestPreviewLines({ ...manifest, author: '' }).title).toBe('Ops kit v2.1');
  });
});

it('sums up an installed toolkit by its counts and signature status', () => {
  const toolkit = { contributes: { snippets: [{}, {}, {}], prompts: [{}] }, signatureStatus: 'present_unverified' };
  expect(installedToolkitSummary(toolkit)).toBe('3 snippets · 1 prompts · present_unverified');
});
