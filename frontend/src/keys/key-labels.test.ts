import { describe, expect, it } from 'vitest';
import { aKey } from '../test-support/records';
import { keyFileTextError, isPublicKeyFileName, suggestedKeyName } from './key-file';
import { keyOptionLabel, shortFingerprint, sortKeysByName } from './key-labels';

describe('shortFingerprint', () => {
  it.each([
    ['a SHA256 fingerprint of 43 characters shows its first 12 and an ellipsis', `SHA256:${'A'.repeat(6)}${'b'.repeat(37)}`, 'AAAAAAbbbbbb…'],
    ['a fingerprint of exactly 12 characters stays whole', 'SHA256:abcdefghijkl', 'abcdefghijkl'],
    ['a fingerprint without the prefix is cut the same way', 'MD5:aa:bb:cc:dd:ee', 'MD5:aa:bb:cc…'],
  ])('%s', (_case, fingerprint, expected) => {
    expect(shortFingerprint(fingerprint)).toBe(expected);
  });
});

describe('key entries of the host editor', () => {
  it.each([
    ['an available key', aKey(), 'laptop (Ed25519) · abcdefghijkl…'],
    ['an RSA key missing from the keychain', aKey({ algorithm: 'rsa', keychainAvailable: false }), 'laptop (RSA) · abcdefghijkl… — re-import required'],
  ])('%s', (_case, key, label) => {
    expect(keyOptionLabel(key)).toBe(label);
  });

  it('sorts keys by name without regard to case', () => {
    const keys = [aKey({ id: 'b', name: 'beta' }), aKey({ id: 'a', name: 'Alpha' }), aKey({ id: 'c', name: 'charlie' })];
    expect(sortKeysByName(keys).map((key) => key.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('key files', () => {
  it.each([
    ['id_ed25519.pub', true],
    ['ID_RSA.PUB', true],
    ['id_ed25519', false],
  ])('%s is a public key file: %s', (name, expected) => {
    expect(isPublicKeyFileName(name)).toBe(expected);
  });

  it.each([
    ['server.PEM', 'server'],
    ['deploy.key', 'deploy'],
    ['C:\\keys\\work.ppk', 'work'],
    ['/home/me/.ssh/id_ed25519', 'id_ed25519'],
    ['notes.txt.bak', 'notes.txt.bak'],
  ])('%s suggests the name %s', (file, name) => {
    expect(suggestedKeyName(file)).toBe(name);
  });

  it.each([
    ['a blank file', '  \n', 'The selected file is empty.'],
    ['a public key', '-----BEGIN SSH2 PUBLIC KEY-----\nAAAA\n-----END SSH2 PUBLIC KEY-----', 'The selected file contains a public key. Choose the private key file instead.'],
    ['a private key', '-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n-----END OPENSSH PRIVATE KEY-----', null],
  ])('%s', (_case, text, expected) => {
    expect(keyFileTextError(text)).toBe(expected);
  });
});
