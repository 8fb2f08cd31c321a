// Links in terminal output open in the user's browser, and only these kinds of link: the app's
// own view never navigates.

const EXTERNAL_PROTOCOLS = new Set(['http:', 'https:', 'mailto:']);

export function isExternalLink(uri: string): boolean {
  try {
    return EXTERNAL_PROTOCOLS.has(new URL(uri).protocol);
  } catch {
    return false;
  }
}

/** Asks for a new window, which the desktop shell hands to the browser. */
export function openExternalLink(uri: string): void {
  if (!isExternalLink(uri)) return;
  window.open(uri, '_blank', 'noopener,noreferrer');
}
