// The sections the settings dialog shows, and the introduction that names what they hold.

export type Section = 'general' | 'terminal' | 'ssh' | 'ai' | 'deploy' | 'updates';

export interface SectionEntry {
  id: Section;
  label: string;
  /** How the introduction names the section. */
  topic: string;
}

export const SECTIONS: readonly SectionEntry[] = [
  { id: 'general', label: 'General', topic: 'the workspace' },
  { id: 'terminal', label: 'Terminal', topic: 'terminal' },
  { id: 'ssh', label: 'SSH', topic: 'SSH' },
  { id: 'ai', label: 'Korvelt AI', topic: 'Korvelt AI' },
  { id: 'deploy', label: 'Deploy', topic: 'Deploy' },
  { id: 'updates', label: 'Updates', topic: 'updates' },
];

/** "Local preferences for a, b, and c.", naming only the sections that are shown. */
export function settingsIntro(sections: readonly Pick<SectionEntry, 'topic'>[]): string {
  const topics = sections.map((section) => section.topic);
  if (topics.length <= 2) return `Local preferences for ${topics.join(' and ')}.`;
  return `Local preferences for ${topics.slice(0, -1).join(', ')}, and ${topics.at(-1)}.`;
}
