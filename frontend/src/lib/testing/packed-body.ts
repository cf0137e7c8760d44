// Reads a request body as the back end does: JSON text, or the packed form
// whose byte payloads come back as plain arrays of numbers.
const utf8 = new TextDecoder();

export function readRequestBody(body: unknown): Record<string, unknown> {
  if (typeof body === 'string') return JSON.parse(body);
  const bytes = new Uint8Array(body as ArrayBuffer);
  const magic = [0x51, 0x57, 0x4c, 0x42, 0x01];
  if (!magic.every((b, i) => bytes[i] === b)) return JSON.parse(utf8.decode(bytes));
  const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(magic.length, true);
  const start = magic.length + 4;
  const blob = bytes.subarray(start + length);
  return JSON.parse(utf8.decode(bytes.subarray(start, start + length)), (_key, value) =>
    value && typeof value === 'object' && !Array.isArray(value) && Array.isArray(value.$bytes)
      ? Array.from(blob.subarray(value.$bytes[0], value.$bytes[0] + value.$bytes[1]))
      : value
  );
}
