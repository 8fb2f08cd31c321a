// Checks of a private-key file chosen in the add-key form, before its text is used.

export const PUBLIC_KEY_FILE_MESSAGE =
  'That looks like a public key (.pub). Choose the private key file next to it (same name, without .pub).';
export const EMPTY_KEY_FILE_MESSAGE = 'The selected file is empty.';
export const UNREADABLE_KEY_FILE_MESSAGE = 'Could not read the selected key file.';
export const PUBLIC_KEY_CONTENT_MESSAGE = 'The selected file contains a public key. Choose the private key file instead.';
export const KEY_TOO_LARGE_MESSAGE =
  'That is far larger than any SSH private key (at most 64 KiB). Paste or choose only the private key file.';

/** Far above the longest private key file (a 16384-bit RSA key is about 12 KiB); the core refuses more too. */
export const MAX_KEY_TEXT_LENGTH = 64 * 1024;

export const isPublicKeyFileName = (name: string): boolean => name.toLowerCase().endsWith('.pub');

/** The error for a file's text, or null when it may be a private key. */
export function keyFileTextError(text: string): string | null {
  if (text.trim() === '') return EMPTY_KEY_FILE_MESSAGE;
  if (/BEGIN [^\n]*PUBLIC KEY/.test(text) && !text.includes('PRIVATE KEY')) return PUBLIC_KEY_CONTENT_MESSAGE;
  return null;
}

/** The display name a file suggests: its name without folder and without a pem, key, ppk or txt extension. */
export function suggestedKeyName(fileName: string): string {
  const base = fileName.split(/[\\/]/).pop() ?? fileName;
  return base.replace(/\.(pem|key|ppk|txt)$/i, '');
}

/** The file's text, read with a FileReader, which every web view has. */
export function readFileText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => reject(reader.error ?? new Error(UNREADABLE_KEY_FILE_MESSAGE));
    reader.readAsText(file);
  });
}
