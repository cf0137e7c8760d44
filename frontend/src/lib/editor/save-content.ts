// Storing a chapter's bytes. A 10,000-word chapter is some 50 kB of
// document, which travels as a JSON array of byte values; building that
// text digit by digit into a byte buffer takes a fraction of what turning
// the bytes into an array of numbers and stringifying it takes, and the
// save is on the path of every pause in typing. The request is the command
// client's own (same endpoint, headers and error values) and failures pass
// the same check for signs of a damaged project file.
import { check_database_damage } from '$lib/api';
import { hostDescriptor } from '$lib/host';

const DIGITS: Uint8Array[] = Array.from({ length: 256 }, (_, v) => new TextEncoder().encode(String(v)));
const decoder = new TextDecoder();

/** The JSON text of a byte array: "[1,2,3]". */
export function byteArrayJson(bytes: Uint8Array): string {
  const out = new Uint8Array(bytes.length * 4 + 2);
  let o = 0;
  out[o++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) out[o++] = 0x2c; // ,
    const d = DIGITS[bytes[i]];
    for (let k = 0; k < d.length; k++) out[o++] = d[k];
  }
  out[o++] = 0x5d; // ]
  return decoder.decode(out.subarray(0, o));
}

async function errorValue(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/** `update_chapter_content` with the chapter's bytes; rejects with the back end's error value. */
export async function saveChapterContent(id: number, bytes: Uint8Array): Promise<null> {
  const host = hostDescriptor();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (host.token) headers['X-Qwl-Token'] = host.token;
  if (host.label) headers['X-Qwl-Window'] = host.label;
  try {
    const response = await fetch(`${host.ipcBase}/__ipc/update_chapter_content`, {
      method: 'POST',
      headers,
      body: `{"id":${JSON.stringify(id)},"content":${byteArrayJson(bytes)}}`
    });
    if (!response.ok) throw await errorValue(response);
    return null;
  } catch (error) {
    check_database_damage(error);
    throw error;
  }
}
