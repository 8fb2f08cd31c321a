import { describe, expect, it } from 'vitest';
import { aHost } from '../test-support/records';
import { addTag, hostFormSchema, hostFormValues, newHostFormValues, type HostFormValues } from './host-form';

const valid: HostFormValues = {
  label: 'web',
  address: 'web.example.com',
  port: '22',
  username: 'ops',
  groupId: '',
  tags: [],
  notes: '',
  authMethod: 'password',
  keyId: null,
  color: '',
  proxyJumpHostId: null,
};

function firstMessages(values: Partial<HostFormValues>): Record<string, string> {
  const result = hostFormSchema.safeParse({ ...valid, ...values });
  if (result.success) return {};
  const messages: Record<string, string> = {};
  for (const issue of result.error.issues) messages[issue.path.join('.') || 'form'] ??= issue.message;
  return messages;
}

describe('host form checks', () => {
  it.each([
    ['a blank label', { label: '   ' }, 'label', 'Host label is required.'],
    ['a label of 81 characters', { label: 'x'.repeat(81) }, 'label', 'Keep host labels under 80 characters.'],
    ['a blank address', { address: ' ' }, 'address', 'Host address is required.'],
    ['an address of 254 characters', { address: 'a'.repeat(254) }, 'address', 'Host address looks invalid.'],
    ['a port that is no number', { port: 'ssh' }, 'port', 'Port must be a number.'],
    ['an empty port', { port: '' }, 'port', 'Port must be a number.'],
    ['a port with a fraction', { port: '22.5' }, 'port', 'Port must be a whole number.'],
    ['a hexadecimal port', { port: '0x50' }, 'port', 'Port must be a number.'],
    ['a port with an exponent', { port: '1e3' }, 'port', 'Port must be a number.'],
    ['a port with a plus sign', { port: '+80' }, 'port', 'Port must be a number.'],
    ['port 0', { port: '0' }, 'port', 'Port must be at least 1.'],
    ['port 65536', { port: '65536' }, 'port', 'Port must be at most 65535.'],
    ['a blank user name', { username: '' }, 'username', 'Username is required.'],
    ['a user name of 65 characters', { username: 'u'.repeat(65) }, 'username', 'Username is too long.'],
    ['a ninth tag', { tags: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'] }, 'tags', 'Use at most eight tags per host.'],
    ['a colour without the hash', { color: '22D3EE' }, 'color', 'Color must be a six-digit hex like #22D3EE.'],
    ['a three-digit colour', { color: '#fff' }, 'color', 'Color must be a six-digit hex like #22D3EE.'],
    ['key authentication without a key', { authMethod: 'key', keyId: null }, 'keyId', 'Select a private key for key authentication.'],
    ['key authentication with a key id of blanks', { authMethod: 'key', keyId: '  ' }, 'keyId', 'Select a private key for key authentication.'],
  ] as const)('refuses %s', (_case, values, field, message) => {
    expect(firstMessages(values as Partial<HostFormValues>)[field]).toBe(message);
  });

  it.each([
    ['a label of exactly 80 characters', { label: 'x'.repeat(80) }],
    ['port 1', { port: '1' }],
    ['port 65535', { port: ' 65535 ' }],
    ['eight tags', { tags: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'] }],
    ['a lower-case colour', { color: '#22d3ee' }],
  ])('accepts %s', (_case, values) => {
    expect(hostFormSchema.safeParse({ ...valid, ...values }).success).toBe(true);
  });

  it('refuses a tag longer than 24 characters without a message of its own', () => {
    const result = hostFormSchema.safeParse({ ...valid, tags: ['t'.repeat(25)] });
    expect(result.success).toBe(false);
    expect(result.error?.issues.map((issue) => issue.path.join('.'))).toEqual(['tags.0']);
  });

  it('sends the checked values, trimmed, with absent optionals as null', () => {
    const result = hostFormSchema.parse({
      ...valid,
      label: '  web  ',
      address: ' web.example.com ',
      port: ' 2222 ',
      groupId: 'g1',
      tags: [' prod '],
      notes: '  ',
      color: ' #22d3ee ',
    });
    expect(result).toEqual({
      label: 'web',
      address: 'web.example.com',
      port: 2222,
      username: 'ops',
      groupId: 'g1',
      tags: ['prod'],
      notes: null,
      authMethod: 'password',
      keyId: null,
      color: '#22d3ee',
      proxyJumpHostId: null,
    });
  });

  it('drops a key id for every method but "key"', () => {
    expect(hostFormSchema.parse({ ...valid, authMethod: 'password', keyId: 'key_1' }).keyId).toBeNull();
    expect(hostFormSchema.parse({ ...valid, authMethod: 'key', keyId: 'key_1' }).keyId).toBe('key_1');
  });
});

describe('editing a saved host', () => {
  it('keeps the "agent" method when saved unchanged', () => {
    const values = hostFormValues(aHost({ authMethod: 'agent', keyId: null, proxyJumpHostId: 'h9' }));
    expect(values.authMethod).toBe('agent');
    const input = hostFormSchema.parse(values);
    expect(input.authMethod).toBe('agent');
    expect(input.proxyJumpHostId).toBe('h9');
  });

  it('fills a new host from the default port and user', () => {
    expect(newHostFormValues({ defaultPort: 2200, defaultUser: ' deploy ' })).toMatchObject({ port: '2200', username: 'deploy' });
    expect(newHostFormValues({ defaultPort: 22, defaultUser: null }).username).toBe('');
  });
});

describe('addTag', () => {
  it.each([
    ['adds a trimmed tag', ['db'], '  web ', ['db', 'web']],
    ['adds nothing for an empty text', ['db'], '   ', ['db']],
    ['does not add "Prod" to a host tagged "prod"', ['prod'], 'Prod', ['prod']],
  ])('%s', (_case, tags, text, expected) => {
    expect(addTag(tags, text)).toEqual(expected);
  });
});
