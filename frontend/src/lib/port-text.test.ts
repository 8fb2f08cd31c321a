import { describe, expect, it } from 'vitest';
import { portOf, portProblem } from './port-text';

describe('a typed port', () => {
  it.each([
    ['a port', '22', 22, null],
    ['blanks around a port', ' 2121 ', 2121, null],
    ['the top of the range', '65535', 65535, null],
    ['leading zeros within five digits', '00080', 80, null],
    ['a hexadecimal number', '0x50', null, 'Port must be a number.'],
    ['an exponent', '1e3', null, 'Port must be a number.'],
    ['a plus sign', '+80', null, 'Port must be a number.'],
    ['a minus sign', '-80', null, 'Port must be a number.'],
    ['a trailing point', '80.', null, 'Port must be a number.'],
    ['digits of another script', '\u0668\u0660', null, 'Port must be a number.'],
    ['letters', 'abc', null, 'Port must be a number.'],
    ['an emptied field', '', null, 'Port must be a number.'],
    ['a fraction', '22.9', null, 'Port must be a whole number.'],
    ['0', '0', null, 'Port must be at least 1.'],
    ['just past the range', '65536', null, 'Port must be at most 65535.'],
    ['more than five digits', '000080', null, 'Port must be at most 65535.'],
  ])('%s', (_case, text, port, problem) => {
    expect(portProblem(text)).toBe(problem);
    expect(portOf(text)).toBe(port);
  });
});
