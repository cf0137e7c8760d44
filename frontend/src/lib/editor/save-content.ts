// Storing a chapter's bytes. A 10,000-word chapter is some 50 kB of document
// and the save is on the path of every pause in typing, so the bytes go as
// they are: the transport packs them beside the JSON text rather than as an
// array of numbers. Failures pass the command client's check for signs of a
// damaged project file.
import { updateChapterContent } from '$lib/api';

/** `update_chapter_content` with the chapter's bytes; rejects with the back end's error value. */
export function saveChapterContent(id: number, bytes: Uint8Array): Promise<null> {
  return updateChapterContent(id, bytes);
}
