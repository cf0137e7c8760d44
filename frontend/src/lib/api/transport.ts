// The wire between the page and the back end, the same for every host:
// POST <ipcBase>/__ipc/<command> with the JSON argument object as a string
// body, or packed as an ArrayBuffer when it carries bytes (never a Blob: the
// desktop web view cannot read those). Success is a
// 2xx with the JSON result, or raw bytes (application/octet-stream) for the
// one command that answers so; failure is a non-2xx whose body is the error
// message as a JSON string, which becomes the rejection value unchanged.
import { hostDescriptor } from '$lib/host';

export async function invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const host = hostDescriptor();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (host.token) headers['X-Qwl-Token'] = host.token;
  if (host.label) headers['X-Qwl-Window'] = host.label;
  const response = await fetch(`${host.ipcBase}/__ipc/${encodeURIComponent(command)}`, {
    method: 'POST',
    headers,
    body: encodeBody(args)
  });
  if (!response.ok) throw await errorValue(response);
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream')) {
    return new Uint8Array(await response.arrayBuffer()) as T;
  }
  return (await response.json()) as T;
}

// The error body is a JSON string; anything else (a proxy's page, an empty
// body) is passed on as the text it is.
async function errorValue(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Arguments that carry bytes (a chapter's document, an image) travel packed:
// the magic "QWLB\x01", the JSON text's length (4 bytes, little-endian), the
// JSON text with {"$bytes": [offset, length]} in place of each byte payload,
// then the bytes. A byte payload is a Uint8Array, or an array of at least
// PACK_MIN integers 0 to 255. The back end reads both forms as the same
// argument object; packing spares writing and reading four digits per byte.
const MAGIC = [0x51, 0x57, 0x4c, 0x42, 0x01];
const PACK_MIN = 64;
const utf8 = new TextEncoder();

function isByteArray(value: unknown): value is ArrayLike<number> {
  if (value instanceof Uint8Array) return true;
  if (!Array.isArray(value) || value.length < PACK_MIN) return false;
  for (let i = 0; i < value.length; i++) {
    const v = value[i];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) return false;
  }
  return true;
}

export function encodeBody(args: Record<string, unknown>): string | ArrayBuffer {
  const parts: ArrayLike<number>[] = [];
  let offset = 0;
  const json = JSON.stringify(args, (_key, value) => {
    if (!isByteArray(value)) return value;
    parts.push(value);
    const ref = { $bytes: [offset, value.length] };
    offset += value.length;
    return ref;
  });
  if (parts.length === 0) return json;
  const text = utf8.encode(json);
  const out = new Uint8Array(MAGIC.length + 4 + text.length + offset);
  out.set(MAGIC, 0);
  new DataView(out.buffer).setUint32(MAGIC.length, text.length, true);
  out.set(text, MAGIC.length + 4);
  let at = MAGIC.length + 4 + text.length;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out.buffer;
}
