/** The one error every rejected command call turns into. Views show `message`; `code` is informative. */
export class AppCommandError extends Error {
  readonly code: string;

  constructor(message: string, code = 'UNKNOWN') {
    super(message);
    this.name = 'AppCommandError';
    this.code = code;
  }
}

export const COMMAND_FAILED_MESSAGE = 'The desktop command failed.';

/**
 * Maps whatever the bridge rejected with: the core's `{code, message}`, or a plain text when the
 * shell could not read the arguments or does not know the command.
 */
export function toCommandError(reason: unknown): AppCommandError {
  if (typeof reason === 'string') return new AppCommandError(reason);
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message, code } = reason as { message: unknown; code?: unknown };
    return new AppCommandError(
      typeof message === 'string' ? message : COMMAND_FAILED_MESSAGE,
      typeof code === 'string' ? code : 'UNKNOWN',
    );
  }
  return new AppCommandError(COMMAND_FAILED_MESSAGE);
}

/** The failure's own message, or the view's fallback sentence when it carries none. */
export function messageOf(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() === '' || message === COMMAND_FAILED_MESSAGE ? fallback : message;
}
