// The lines a terminal view writes of its own: banner, status, errors. Colours are xterm's
// 256-colour palette indices.

const ESC = '\u001b';
export const CRLF = '\r\n';

export const colored = (colour: number, text: string): string => `${ESC}[38;5;${colour}m${text}${ESC}[0m`;
export const coloredLine = (colour: number, text: string): string => `${colored(colour, text)}${CRLF}`;

export const STATUS_LABELS: Readonly<Record<string, string>> = {
  idle: 'idle',
  connecting: 'connecting…',
  authenticating: 'authenticating…',
  opening_pty: 'opening pty…',
  connected: 'connected',
  reconnecting: 'reconnecting…',
  disconnecting: 'disconnecting…',
  disconnected: 'disconnected',
  failed: 'failed',
  starting: 'starting…',
  running: 'running',
  exited: 'exited',
};

export const statusLabel = (status: string): string => STATUS_LABELS[status] ?? status;

export type TerminalKind = 'ssh' | 'local';

export function bannerText(kind: TerminalKind): string {
  if (kind === 'local') {
    return coloredLine(178, 'Korvelt Terminal — LOCAL') + coloredLine(245, 'Commands run on this machine, not a remote host.');
  }
  return coloredLine(111, 'Korvelt Terminal');
}

export const statusText = (status: string): string => CRLF + coloredLine(244, `[status] ${statusLabel(status)}`);
export const errorText = (message: string): string => CRLF + coloredLine(203, `[error] ${message}`);
export const writeFailedText = (message: string): string => CRLF + coloredLine(203, `Write failed: ${message}`);
export const listenerFailedText = (message: string): string => CRLF + colored(203, `Event listener failed: ${message}`);
