// Puts text on the system clipboard from a click. The asynchronous clipboard is tried first; where
// the page may not use it (no secure origin, the gesture spent), a selected hidden field is
// copied instead, which the engine allows during the click.

function copyThroughSelection(text: string): boolean {
  if (typeof document === 'undefined') return false;
  const field = document.createElement('textarea');
  field.value = text;
  field.setAttribute('readonly', '');
  field.style.position = 'fixed';
  field.style.opacity = '0';
  const focused = document.activeElement as HTMLElement | null;
  document.body.appendChild(field);
  field.select();
  let copied = false;
  try {
    copied = document.execCommand?.('copy') ?? false;
  } catch {
    copied = false;
  }
  field.remove();
  focused?.focus?.();
  return copied;
}

/** Whether the text reached the clipboard. */
export async function copyText(text: string): Promise<boolean> {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return true;
    }
  } catch {
    // Refused: the selection road below may still be open.
  }
  return copyThroughSelection(text);
}
