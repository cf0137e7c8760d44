// The wire between the page and the back end, the same for every host:
// POST <ipcBase>/__ipc/<command> with the JSON argument object as a string
// body (never a Blob: the desktop web view cannot read those). Success is a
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
    body: JSON.stringify(args)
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
