import { describe, expect, it } from 'vitest';
import { panelMode } from './modes';

describe('a stored mode shown in the panel', () => {
  it.each([
    ['ask', 'ask'],
    ['fix', 'fix'],
    ['plan', 'plan'],
    ['analyze', 'fix'],
    ['generate', 'fix'],
    ['timeline', 'plan'],
    ['incident_report', 'plan'],
    ['compare', 'ask'],
    ['', 'ask'],
    ['Fix', 'ask'],
  ])('%s becomes %s', (stored, shown) => {
    expect(panelMode(stored)).toBe(shown);
  });
});
