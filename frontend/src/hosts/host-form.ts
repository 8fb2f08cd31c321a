// The host editor's form: what it starts from, what it checks (the core's own checks plus the
// editor's limits, with the same messages) and the `HostInput` it sends.
import { portOf, portProblem } from '../lib/port-text';
import { z } from '../lib/zod';
import type { AuthMethod, Host, HostInput } from '../lib/records';

export interface HostFormValues {
  label: string;
  address: string;
  port: string;
  username: string;
  /** The empty text stands for "Ungrouped". */
  groupId: string;
  tags: string[];
  notes: string;
  authMethod: AuthMethod;
  keyId: string | null;
  color: string;
  proxyJumpHostId: string | null;
}

export const MAX_HOST_TAGS = 8;
export const MAX_TAG_LENGTH = 24;

const chars = (text: string) => [...text].length;
const trimmed = z.string().transform((text) => text.trim());
const optionalText = (text: string | null) => (text === null || text.trim() === '' ? null : text.trim());
const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

const portField = z.string().superRefine((text, ctx) => {
  const problem = portProblem(text);
  if (problem) ctx.addIssue({ code: 'custom', message: problem });
});

export const hostFormSchema = z
  .object({
    label: trimmed
      .refine((v) => v !== '', 'Host label is required.')
      .refine((v) => chars(v) <= 80, 'Keep host labels under 80 characters.'),
    address: trimmed
      .refine((v) => v !== '', 'Host address is required.')
      .refine((v) => chars(v) <= 253, 'Host address looks invalid.'),
    port: portField.transform((v) => portOf(v) ?? 0),
    username: trimmed
      .refine((v) => v !== '', 'Username is required.')
      .refine((v) => chars(v) <= 64, 'Username is too long.'),
    groupId: z.string().transform((v) => optionalText(v)),
    tags: z
      .array(trimmed.refine((v) => v !== '' && chars(v) <= MAX_TAG_LENGTH))
      .refine((tags) => tags.length <= MAX_HOST_TAGS, 'Use at most eight tags per host.'),
    notes: trimmed.refine((v) => chars(v) <= 2000, 'Keep notes under 2000 characters.').transform((v) => optionalText(v)),
    authMethod: z.enum(['password', 'key', 'agent']),
    keyId: z.string().nullable().transform((v) => optionalText(v)),
    color: trimmed.refine((v) => v === '' || HEX_COLOR.test(v), 'Color must be a six-digit hex like #22D3EE.').transform((v) => optionalText(v)),
    proxyJumpHostId: z.string().nullable().transform((v) => optionalText(v)),
  })
  .superRefine((values, ctx) => {
    if (values.authMethod === 'key' && values.keyId === null) {
      ctx.addIssue({ code: 'custom', path: ['keyId'], message: 'Select a private key for key authentication.' });
    }
  })
  .transform(
    (values): HostInput => ({
      ...values,
      keyId: values.authMethod === 'key' ? values.keyId : null,
    }),
  );

export function newHostFormValues(defaults: { defaultPort: number; defaultUser: string | null }): HostFormValues {
  return {
    label: '',
    address: '',
    port: String(defaults.defaultPort || 22),
    username: defaults.defaultUser?.trim() ?? '',
    groupId: '',
    tags: [],
    notes: '',
    authMethod: 'password',
    keyId: null,
    color: '',
    proxyJumpHostId: null,
  };
}

/** The form of a saved host; its method, "agent" included, stays until the user changes it. */
export function hostFormValues(host: Host): HostFormValues {
  return {
    label: host.label,
    address: host.address,
    port: String(host.port),
    username: host.username,
    groupId: host.groupId ?? '',
    tags: [...host.tags],
    notes: host.notes ?? '',
    authMethod: host.authMethod,
    keyId: host.keyId,
    color: host.color ?? '',
    proxyJumpHostId: host.proxyJumpHostId,
  };
}

/** The tag list after adding `text`: trimmed, nothing for an empty text or a case-insensitive repeat. */
export function addTag(tags: readonly string[], text: string): string[] {
  const tag = text.trim();
  if (tag === '' || tags.some((existing) => existing.toLowerCase() === tag.toLowerCase())) return [...tags];
  return [...tags, tag];
}
