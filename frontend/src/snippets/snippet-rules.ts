// What the page reads out of a snippet's command: its numbered placeholders, the command with
// them filled in, whether it looks destructive, and how the manager searches and lists snippets.
import type { Snippet } from '../lib/records';

// "$" and one digit 1 to 9 that no other digit follows: "$10" is no placeholder.
const PLACEHOLDER = /\$([1-9])(?!\d)/g;

/** The distinct placeholder numbers of a command, ascending. */
export function placeholderNumbers(command: string): number[] {
  const numbers = new Set<number>();
  for (const match of command.matchAll(PLACEHOLDER)) numbers.add(Number(match[1]));
  return [...numbers].sort((a, b) => a - b);
}

/** The command with every placeholder replaced by its value; a missing value leaves nothing. */
export function fillPlaceholders(command: string, values: Readonly<Record<number, string>>): string {
  return command.replace(PLACEHOLDER, (_match, digit: string) => values[Number(digit)] ?? '');
}

// Each starts at a word boundary and ends at one, except "dd if=", which may run on.
const DESTRUCTIVE_PATTERNS: readonly RegExp[] = [
  /\brm\s+-rf\b/i,
  /\brm\s+-fr\b/i,
  /\bmkfs\b/i,
  /\bdd\s+if=/i,
  /\bshutdown\b/i,
  /\breboot\b/i,
  /\bdrop\s+table\b/i,
  /\btruncate\s+table\b/i,
];

export function isDestructiveCommand(text: string): boolean {
  return DESTRUCTIVE_PATTERNS.some((pattern) => pattern.test(text));
}

/** What is written into the session for a run: the command ending in exactly the line feed it needs. */
export const withLineFeed = (text: string): string => (text.endsWith('\n') ? text : `${text}\n`);

export const firstLine = (text: string): string => text.split('\n', 1)[0] ?? '';

/** Whether a snippet passes the manager's search: its name, command, description and tags contain the query. */
export function snippetMatchesQuery(snippet: Snippet, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === '') return true;
  const haystack = [snippet.name, snippet.command, snippet.description ?? '', ...snippet.tags].join(' ').toLowerCase();
  return haystack.includes(needle);
}

/** Every tag in use, each once, in collation order. */
export function snippetTags(snippets: readonly Snippet[]): string[] {
  return [...new Set(snippets.flatMap((snippet) => snippet.tags))].sort((a, b) => a.localeCompare(b));
}

export function filterSnippets(snippets: readonly Snippet[], query: string, tag: string | null): Snippet[] {
  return snippets.filter((snippet) => snippetMatchesQuery(snippet, query) && (tag === null || snippet.tags.includes(tag)));
}
