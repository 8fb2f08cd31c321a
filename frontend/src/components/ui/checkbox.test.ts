import { describe, expect, it } from 'vitest';

// Every module of the page but the one that draws the shared check box.
const SOURCES = import.meta.glob(['../../**/*.tsx', '!../../**/*.test.tsx', '!../../test-support/**', '!./field.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>;

describe('check boxes', () => {
  it('are all the shared one, so none is drawn by the browser unstyled', () => {
    expect(Object.keys(SOURCES)).toContain('../../mcp/McpServersPanel.tsx');
    const own = Object.entries(SOURCES)
      .filter(([, source]) => /type=["{']+checkbox/.test(source))
      .map(([file]) => file);
    expect(own).toEqual([]);
  });
});
