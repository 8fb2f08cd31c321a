/** What is wrong with a typed port, with the core's own messages; null when it is a port from 1 to 65535. */
export function portProblem(text: string): string | null {
  const value = text.trim();
  const number = Number(value);
  if (value === '' || !Number.isFinite(number)) return 'Port must be a number.';
  if (!Number.isInteger(number)) return 'Port must be a whole number.';
  if (number < 1) return 'Port must be at least 1.';
  if (number > 65535) return 'Port must be at most 65535.';
  return null;
}
