import type { KeyAlgorithm, SshKey } from '../lib/records';

export const ALGORITHM_LABELS: Readonly<Record<KeyAlgorithm, string>> = {
  ed25519: 'Ed25519',
  rsa: 'RSA',
  ecdsa: 'ECDSA',
};

export const algorithmLabel = (algorithm: string): string => ALGORITHM_LABELS[algorithm as KeyAlgorithm] ?? algorithm;

/** The fingerprint without its "SHA256:" prefix, cut to 12 characters and an ellipsis. */
export function shortFingerprint(fingerprint: string): string {
  const bare = fingerprint.startsWith('SHA256:') ? fingerprint.slice('SHA256:'.length) : fingerprint;
  return bare.length > 12 ? `${bare.slice(0, 12)}…` : bare;
}

export function keyOptionLabel(key: SshKey): string {
  const missing = key.keychainAvailable ? '' : ' — re-import required';
  return `${key.name} (${algorithmLabel(key.algorithm)}) · ${shortFingerprint(key.fingerprint)}${missing}`;
}

export function sortKeysByName(keys: readonly SshKey[]): SshKey[] {
  return [...keys].sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}
