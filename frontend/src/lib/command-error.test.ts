import { describe, expect, it } from 'vitest';
import { AppCommandError, toCommandError } from './command-error';

describe('toCommandError', () => {
  it.each([
    ['a bare text is the message itself', 'invalid args `id` for command `hosts_delete`: missing field', 'invalid args `id` for command `hosts_delete`: missing field', 'UNKNOWN'],
    ['the core error keeps its code and message', { code: 'NOT_FOUND', message: 'Host was not found.' }, 'Host was not found.', 'NOT_FOUND'],
    ['a numeric message falls back to the generic sentence', { code: 'DATABASE', message: 42 }, 'The desktop command failed.', 'DATABASE'],
    ['a message without a code is UNKNOWN', { message: 'Key name is required.' }, 'Key name is required.', 'UNKNOWN'],
    ['a non-text code is UNKNOWN', { code: 7, message: 'Something broke.' }, 'Something broke.', 'UNKNOWN'],
    ['null carries nothing to show', null, 'The desktop command failed.', 'UNKNOWN'],
    ['a number carries nothing to show', 500, 'The desktop command failed.', 'UNKNOWN'],
    ['an object without a message carries nothing to show', { code: 'NOT_FOUND' }, 'The desktop command failed.', 'UNKNOWN'],
  ])('%s', (_reason, rejection, message, code) => {
    const error = toCommandError(rejection);
    expect(error).toBeInstanceOf(AppCommandError);
    expect(error.name).toBe('AppCommandError');
    expect(error.message).toBe(message);
    expect(error.code).toBe(code);
  });
});
