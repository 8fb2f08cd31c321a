// A typed port is one to five decimal digits naming 1 to 65535. A number reader would take
// "0x50", "1e3" or "+80" and save a port nobody typed.
const DIGITS = /^\d+$/;
const FRACTION = /^\d+\.\d+$/;

/** What is wrong with a typed port, with the core's own messages; null when it is a port from 1 to 65535. */
export function portProblem(text: string): string | null {
  const value = text.trim();
  if (FRACTION.test(value)) return 'Port must be a whole number.';
  if (!DIGITS.test(value)) return 'Port must be a number.';
  if (value.length > 5 || Number(value) > 65535) return 'Port must be at most 65535.';
  if (Number(value) < 1) return 'Port must be at least 1.';
  return null;
}

/** The port a typed text names, or null when it names none. */
export function portOf(text: string): number | null {
  return portProblem(text) === null ? Number(text.trim()) : null;
}
