// The last password typed for each host, in page memory only: never stored, forgotten when a
// session of the host is disconnected and with the page. Kept exactly as typed.

const passwords = new Map<string, string>();

export function rememberPassword(hostId: string, password: string): void {
  if (password !== '') passwords.set(hostId, password);
}

export const recallPassword = (hostId: string): string | undefined => passwords.get(hostId);

export function forgetPassword(hostId: string): void {
  passwords.delete(hostId);
}

export function forgetAllPasswords(): void {
  passwords.clear();
}
