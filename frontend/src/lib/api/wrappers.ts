// Wrappers that carry byte payloads or answer without asking the back end:
// buffers become arrays of byte values, the EPUB comes back as a raw body, and
// an image of no id is null without a call. Every other wrapper is generated
// from the command table (commands.gen.ts).
import { call_command } from './call';
import type { BookCover, CommandResults, ImageBlob } from './commands.gen';

type Bytes = Uint8Array | ArrayBuffer | number[];

// Byte arrays reach the back end as arrays of byte values; the transport
// packs a Uint8Array beside the JSON text instead of spelling it out, so
// buffers are handed on as Uint8Array. Other values (already an array of
// numbers, say) are sent unchanged.
function byteArray(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return value;
}

export function updateChapterContent(id: number, content: Bytes): Promise<CommandResults['update_chapter_content']> {
  return call_command('update_chapter_content', { id, content: content instanceof ArrayBuffer ? new Uint8Array(content) : content });
}

export function uploadImage(bytes: Bytes | unknown, mime: string): Promise<CommandResults['upload_image']> {
  return call_command('upload_image', { bytes: byteArray(bytes), mime });
}

export async function uploadImageFile(file: File): Promise<number> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return uploadImage(bytes, file.type || 'application/octet-stream');
}

export function setBookCover(data: Bytes | unknown, mimeType: string): Promise<CommandResults['set_book_cover']> {
  return call_command('set_book_cover', { data: byteArray(data), mimeType });
}

export function validateEpubBytes(bytes: Bytes | unknown): Promise<CommandResults['validate_epub_bytes']> {
  return call_command('validate_epub_bytes', { bytes: byteArray(bytes) });
}

/** The EPUB file's bytes; the back end answers this one command with a raw body. */
export async function exportEpub(request: Record<string, unknown>): Promise<Uint8Array> {
  const answer = await call_command<Uint8Array | ArrayLike<number>>('export_epub', { request });
  return answer instanceof Uint8Array ? answer : new Uint8Array(answer);
}

export async function getImageBlob(id: number | null | undefined): Promise<ImageBlob | null> {
  if (id === null || id === undefined) return null;
  return call_command<CommandResults['get_image_blob']>('get_image_blob', { id });
}

/** A cover as the back end answers it, or one whose bytes are still missing. */
export type CoverRecord = { [K in keyof BookCover]?: BookCover[K] | null };

/** An object URL of the cover's bytes, or null without bytes; the caller revokes it. */
export function coverToObjectUrl(cover: CoverRecord | null | undefined): string | null {
  if (!cover || !cover.data || cover.data.length === 0) return null;
  const blob = new Blob([new Uint8Array(cover.data)], { type: cover.mime_type || 'image/jpeg' });
  return URL.createObjectURL(blob);
}
