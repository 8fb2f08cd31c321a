import { describe, expect, it } from 'vitest';
import { SECTIONS, settingsIntro } from './settings-sections';

describe('the settings introduction', () => {
  it.each([
    [['terminal'], 'Local preferences for terminal.'],
    [['terminal', 'SSH'], 'Local preferences for terminal and SSH.'],
    [['appearance', 'terminal', 'SSH', 'Korvelt AI', 'Deploy'], 'Local preferences for appearance, terminal, SSH, Korvelt AI, and Deploy.'],
  ])('names %j', (topics, expected) => {
    expect(settingsIntro(topics.map((topic) => ({ topic })))).toBe(expected);
  });

  it('names every section the dialog shows and nothing else', () => {
    expect(settingsIntro(SECTIONS)).toBe('Local preferences for the workspace, terminal, SSH, Korvelt AI, Deploy, and updates.');
  });
});
