/** The bytes of a base64 text; a text that is no base64 gives nothing. */
export function decodeBase64(data: string): Uint8Array {
  // The engine's own decoder, where it has one, takes a flood's output without a byte loop.
  const native = (Uint8Array as unknown as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
  try {
    if (native) return native(data);
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return new Uint8Array(0);
  }
}
