// Wrappers that do more than pass their arguments on: they fill in what the
// caller left out, turn empty values into what the back end expects, carry
// byte payloads or reshape the result. Every other wrapper is generated from
// the command table (commands.gen.ts).
import { call_command } from './call';

type Bytes = Uint8Array | ArrayBuffer | number[];

// Byte arrays reach the back end as arrays of byte values; the transport
// packs a Uint8Array beside the JSON text instead of spelling it out, so
// buffers are handed on as Uint8Array. Other values (already an array of
// numbers, say) are sent unchanged.
function byteArray(value: unknown): unknown {
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  return value;
}

const emptyToNull = (v: string | null | undefined) => (v === undefined || v === null || v === '' ? null : v);
const emptyToText = (v: string | null | undefined) => (v === undefined || v === null || v === '' ? '' : v);
const zeroToNull = (v: number | null | undefined) => (v === undefined || v === null || v === 0 ? null : v);
const orNull = <T>(v: T | null | undefined) => (v === undefined ? null : v);

// ---- story bible -----------------------------------------------------------

export function createEntity(name: string, entityType: string, description = '', color?: string | null): Promise<number> {
  return call_command('create_entity', { name, entityType, description, color: emptyToNull(color) });
}

export function addEntityPhoto(entityId: number, imageId: number, caption = ''): Promise<number> {
  return call_command('add_entity_photo', { entityId, imageId, caption });
}

export function addEntityNote(entityId: number, chapterId: number | null | undefined, yStart: unknown, yEnd: unknown): Promise<number> {
  return call_command('add_entity_note', { entityId, chapterId: zeroToNull(chapterId), yStart, yEnd });
}

export function updateEntityFreeNoteStatus(id: number, status?: string | null): Promise<null> {
  return call_command('update_entity_free_note_status', { id, status: emptyToText(status) });
}

export function updateStateMarkerNote(id: number, note?: string | null): Promise<null> {
  return call_command('update_state_marker_note', { id, note: emptyToText(note) });
}

export function addStateMarkerValue(markerId: number, factKey?: string | null, factValue?: string | null): Promise<number> {
  return call_command('add_state_marker_value', { markerId, factKey: emptyToText(factKey), factValue: emptyToText(factValue) });
}

export function updateStateMarkerValue(id: number, factKey?: string | null, factValue?: string | null): Promise<null> {
  return call_command('update_state_marker_value', { id, factKey: emptyToText(factKey), factValue: emptyToText(factValue) });
}

export function addStateMarkerEntityRef(markerId: number, refEntityId: number, refActive?: boolean): Promise<number> {
  return call_command('add_state_marker_entity_ref', { markerId, refEntityId, refActive: refActive !== false });
}

export function resolveEntityStateAt(entityId: number, targetChapterId: number, targetSectionIndex = 0): Promise<unknown> {
  return call_command('resolve_entity_state_at', { entityId, targetChapterId, targetSectionIndex });
}

// ---- chapters and planning -------------------------------------------------

export function updateChapterPlanningNoteStatus(id: number, status?: string | null): Promise<null> {
  return call_command('update_chapter_planning_note_status', { id, status: emptyToText(status) });
}

export function updateKanbanCardStatus(id: number, status?: string | null): Promise<null> {
  return call_command('update_kanban_card_status', { id, status: emptyToText(status) });
}

export function addComment(chapterId: number, noteText = ''): Promise<number> {
  return call_command('add_comment', { chapterId, noteText });
}

export function updateChapterMetadata(
  id: number,
  title: string,
  subtitle: string,
  chapterImageId: number | null | undefined,
  excludeFromNumbering = false,
  useTitleAsNumber = false
): Promise<null> {
  return call_command('update_chapter_metadata', {
    id,
    title,
    subtitle,
    chapterImageId: orNull(chapterImageId),
    excludeFromNumbering,
    useTitleAsNumber
  });
}

export function updateChapterContent(id: number, content: Bytes): Promise<null> {
  return call_command('update_chapter_content', { id, content: content instanceof ArrayBuffer ? new Uint8Array(content) : content });
}

// ---- search and analysis ---------------------------------------------------

export function detectEntities(minCount = 3): Promise<unknown> {
  return call_command('detect_entities', { minCount });
}

export function textSearch(
  query: string,
  caseSensitive = false,
  wholeWord = false,
  useRegex = false,
  fuzzy = false,
  mergeNearby = true
): Promise<unknown> {
  return call_command('text_search', { query, caseSensitive, wholeWord, useRegex, fuzzy, mergeNearby });
}

export function dialogueSearch(query: string, caseSensitive = false, wholeWord = false, useRegex = false, fuzzy = false): Promise<unknown> {
  return call_command('dialogue_search', { query, caseSensitive, wholeWord, useRegex, fuzzy });
}

export function wordFrequency(minLength: number | null = 4, minCount: number | null = 2, windowSize: number | null = null): Promise<unknown> {
  return call_command('word_frequency', { minLength, minCount, windowSize });
}

export function findSimilarPhrases(minWords: number | null = 5, minSimilarity: number | null = 0.6): Promise<unknown> {
  return call_command('find_similar_phrases', { minWords, minSimilarity });
}

// ---- writing activity ------------------------------------------------------

export function logWritingActivity(
  chapterId: number | null | undefined,
  chapterWords: number,
  manuscriptWords: number,
  wordsDelta: number
): Promise<null> {
  return call_command('log_writing_activity', { chapterId: zeroToNull(chapterId), chapterWords, manuscriptWords, wordsDelta });
}

export function getDailyStats(days = 365): Promise<unknown> {
  return call_command('get_daily_stats', { days });
}

export function createSprint(targetMinutes: number, targetWords: number | null = null): Promise<number> {
  return call_command('create_sprint', { targetMinutes, targetWords });
}

// ---- thesaurus and palettes ------------------------------------------------

export function getSynonyms(word: string, context: string | null = null): Promise<unknown> {
  return call_command('get_synonyms', { word, context });
}

export function createPalette(name: string, description: string | null = null): Promise<unknown> {
  return call_command('create_palette', { name, description });
}

export function updatePalette(id: number, name: string, description: string | null = null): Promise<null> {
  return call_command('update_palette', { id, name, description });
}

export function createWordGroup(paletteId: number, name: string, description: string | null = null): Promise<unknown> {
  return call_command('create_word_group', { paletteId, name, description });
}

export function updateWordGroup(id: number, name: string, description: string | null = null): Promise<null> {
  return call_command('update_word_group', { id, name, description });
}

export function addWordEntry(groupId: number, sectionId: number | null | undefined, word: string): Promise<unknown> {
  return call_command('add_word_entry', { groupId, sectionId: orNull(sectionId), word });
}

export function addWordEntries(groupId: number, sectionId: number | null | undefined, words: string[]): Promise<null> {
  return call_command('add_word_entries', { groupId, sectionId: orNull(sectionId), words });
}

// ---- typesetting, import, settings, project --------------------------------

export function updateFormatPage(
  id: number,
  pageRole: string,
  title: string,
  content: string,
  position: string,
  includeIn: string,
  verticalAlign = 'top',
  ebookMetadataTag = ''
): Promise<null> {
  return call_command('update_format_page', { id, pageRole, title, content, position, includeIn, verticalAlign, ebookMetadataTag });
}

export function parseImportFile(path: string, method: string | null = null): Promise<unknown> {
  return call_command('parse_import_file', { path, method });
}

// Settings are stored as text: 42 is sent as "42", true as "true".
export function setProjectSetting(key: string, value: unknown): Promise<null> {
  return call_command('set_project_setting', { key, value: String(value) });
}

export function setBookSetting(key: string, value: unknown): Promise<null> {
  return call_command('set_book_setting', { key, value: String(value) });
}

export async function openProject(filepath: string): Promise<void> {
  await call_command('open_project', { filepath });
}

// ---- bytes -------------------------------------------------------------------

export function uploadImage(bytes: Bytes | unknown, mime: string): Promise<number> {
  return call_command('upload_image', { bytes: byteArray(bytes), mime });
}

export async function uploadImageFile(file: File): Promise<number> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  return uploadImage(bytes, file.type || 'application/octet-stream');
}

export function setBookCover(data: Bytes | unknown, mimeType: string): Promise<number> {
  return call_command('set_book_cover', { data: byteArray(data), mimeType });
}

export function validateEpubBytes(bytes: Bytes | unknown): Promise<unknown> {
  return call_command('validate_epub_bytes', { bytes: byteArray(bytes) });
}

/** The EPUB file's bytes; the back end answers this one command with a raw body. */
export async function exportEpub(request: Record<string, unknown>): Promise<Uint8Array> {
  const answer = await call_command<unknown>('export_epub', { request });
  return answer instanceof Uint8Array ? answer : new Uint8Array(answer as ArrayLike<number>);
}

export interface ImageBlob {
  data: number[];
  mime: string;
}

export async function getImageBlob(id: number | null | undefined): Promise<ImageBlob | null> {
  if (id === null || id === undefined) return null;
  return call_command<ImageBlob | null>('get_image_blob', { id });
}

export interface CoverRecord {
  data?: number[] | null;
  mime_type?: string | null;
}

/** An object URL of the cover's bytes, or null without bytes; the caller revokes it. */
export function coverToObjectUrl(cover: CoverRecord | null | undefined): string | null {
  if (!cover || !cover.data || cover.data.length === 0) return null;
  const blob = new Blob([new Uint8Array(cover.data)], { type: cover.mime_type || 'image/jpeg' });
  return URL.createObjectURL(blob);
}
