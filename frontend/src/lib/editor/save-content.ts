// Storing a chapter's bytes. A 10,000-word chapter is some 50 kB of
// document, which travels as a JSON array of byte values (some 190 kB of
// text); writing that text digit by digit into a byte buffer takes a
// fraction of what turning the bytes into an array of numbers and
// stringifying it takes, and the save is on the path of every pause in
// typing. The request is the command
// client's own (same endpoint, headers and error values) and failures pass
// the same check for signs of a damaged project file.
import { check_database_damage } from '$lib/api';
import { hostDescriptor } from '$lib/host';

const encoder = new TextEncoder();
const DIGITS: Uint8Array[] = Array.from({ length: 256 }, (_, v) => encoder.encode(String(v)));
const decoder = new TextDecoder();

/**
 * The JSON text of a byte array ("[1,2,3]") as UTF-8, between a prefix and
 * a suffix, in a buffer of exactly its length.
 */
export function byteArrayJsonBuffer(bytes: Uint8Array, prefix = '', suffix = ''): ArrayBuffer {
  const head = encoder.encode(prefix);
  const tail = encoder.encode(suffix);
  let length = head.length + 2 + tail.length + Math.max(0, bytes.length - 1);
  for (let i = 0; i < bytes.length; i++) length += DIGITS[bytes[i]].length;
  const out = new Uint8Array(length);
  out.set(head, 0);
  let o = head.length;
  out[o++] = 0x5b; // [
  for (let i = 0; i < bytes.length; i++) {
    if (i > 0) out[o++] = 0x2c; // ,
    const d = DIGITS[bytes[i]];
    for (let k = 0; k < d.length; k++) out[o++] = d[k];
  }
  out[o++] = 0x5d; // ]
  out.set(tail, o);
  return out.buffer;
}

/** The JSON text of a byte array: "[1,2,3]". */
export function byteArrayJson(bytes: Uint8Array): string {
  return decoder.decode(byteArrayJsonBuffer(bytes));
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
  // Sent as an ArrayBuffer: the desktop web view reads strings and
  // ArrayBuffers as request bodies, and the text needs no second encoding.
  const body = byteArrayJsonBuffer(bytes, `{"id":${JSON.stringify(id)},"content":`, '}');
  try {
    const response = await fetch(`${host.ipcBase}/__ipc/update_chapter_content`, {
      method: 'POST',
      headers,
      body
    });
    if (!response.ok) throw await errorValue(response);
    return null;
  } catch (error) {
    check_database_damage(error);
    throw error;
  }
}
