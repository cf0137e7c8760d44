// The Entities tab's rules apart from its drawing: which entities the list
// shows and in which groups, the custom-field forms and values, the order of
// detected names and the cycle through their places, the grouping of pinned
// excerpts, and the cutting of contexts into plain and marked pieces (text is
// always shown as text, never as markup).
import { ENTITY_TYPE_INFO, type Entity, type EntityTypeInfo } from './entity-types';
import { scalarIndexer } from '$lib/scalar-index';
import type { DetectedEntity, DetectedLocation } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { DetectedLocation, DetectedEntity };

// ---- the list ------------------------------------------------------------------------

export type TypeTab = 'all' | EntityTypeInfo['value'];

/** Entities whose name or an alias holds the filter (any case), of the chosen type. */
export function filterEntities(entities: readonly Entity[], filter: string, tab: TypeTab): Entity[] {
  const needle = filter.trim() === '' ? '' : filter.toLowerCase();
  return entities.filter((e) => {
    if (tab !== 'all' && e.entity_type !== tab) return false;
    if (!needle) return true;
    return e.name.toLowerCase().includes(needle) || e.aliases.some((a) => a.toLowerCase().includes(needle));
  });
}

export interface EntityGroup {
  type: EntityTypeInfo;
  entities: Entity[];
}

/** The non-empty groups in type order; entities of other types are in none. */
export function groupEntities(entities: readonly Entity[]): EntityGroup[] {
  return ENTITY_TYPE_INFO.map((type) => ({ type, entities: entities.filter((e) => e.entity_type === type.value) })).filter((g) => g.entities.length > 0);
}

/** The first `max` characters of a text and "..." when it was longer. */
export function clip(text: string, max: number): string {
  const chars = [...text];
  return chars.length > max ? chars.slice(0, max).join('') + '...' : text;
}

// ---- custom fields --------------------------------------------------------------------

export type FieldType = 'text' | 'longtext' | 'select';

export interface FieldDef {
  id: string;
  label: string;
  type: FieldType;
  options: string[];
}

export const FIELD_TYPE_LABELS: Record<FieldType, string> = { text: 'Short text', longtext: 'Long text', select: 'Select list' };

export const formKey = (type: string) => `entity_form_${type}`;

/** A new field id: a random UUID where the platform has one. */
export function newFieldId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  if (uuid) return uuid;
  return 'f_' + Math.random().toString(36).slice(2) + Date.now().toString(36);
}

/**
 * The form stored under `entity_form_{type}`: anything but a JSON array is an
 * empty form; odd values inside read as their defaults; a field without an id
 * gets a new one (`fixed` tells whether that happened).
 */
export function readFieldDefs(text: string | null | undefined): { fields: FieldDef[]; fixed: boolean } {
  let value: unknown;
  try {
    value = text ? JSON.parse(text) : [];
  } catch {
    return { fields: [], fixed: false };
  }
  if (!Array.isArray(value)) return { fields: [], fixed: false };
  let fixed = false;
  const fields = value
    .filter((f): f is Record<string, unknown> => !!f && typeof f === 'object' && !Array.isArray(f))
    .map((f) => {
      let id = typeof f.id === 'string' && f.id !== '' ? f.id : '';
      if (!id) {
        id = newFieldId();
        fixed = true;
      }
      const type: FieldType = f.type === 'longtext' || f.type === 'select' ? f.type : 'text';
      const options = Array.isArray(f.options) ? f.options.filter((o): o is string => typeof o === 'string') : [];
      return { id, label: typeof f.label === 'string' ? f.label : '', type, options };
    });
  return { fields, fixed };
}

/** An entity's `custom_fields`: a JSON object of texts, anything else empty. */
export function readFieldValues(text: string | null | undefined): Record<string, string> {
  try {
    const value = JSON.parse(text ?? '');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    const out: Record<string, string> = {};
    for (const [k, v] of Object.entries(value)) out[k] = typeof v === 'string' ? v : String(v ?? '');
    return out;
  } catch {
    return {};
  }
}

/** The choices of a select field: trimmed, empty ones dropped. */
export function selectChoices(field: FieldDef): string[] {
  return field.options.map((o) => o.trim()).filter((o) => o !== '');
}

// ---- detection ----------------------------------------------------------------------

/** Candidates by count, most first; equal counts by text in locale order. */
export function sortCandidates(list: readonly DetectedEntity[]): DetectedEntity[] {
  return [...list].sort((a, b) => b.count - a.count || a.text.localeCompare(b.text));
}

/**
 * The location a go-to click on a candidate goes to: its first on the first
 * click, then each next one, wrapping after the last. `current` is the index
 * shown now (undefined before the first click).
 */
export function nextLocation(current: number | undefined, count: number): number {
  if (count <= 0) return -1;
  return current === undefined ? 0 : (current + 1) % count;
}

export interface Piece {
  text: string;
  marked: boolean;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The context with every whole-word occurrence of `word` (any case) marked. */
export function markWord(context: string, word: string): Piece[] {
  if (!word) return [{ text: context, marked: false }];
  const re = new RegExp(`(?<![\\p{L}\\p{N}_'])${escapeRegExp(word)}(?![\\p{L}\\p{N}_'])`, 'giu');
  const out: Piece[] = [];
  let last = 0;
  for (const m of context.matchAll(re)) {
    if (m.index > last) out.push({ text: context.slice(last, m.index), marked: false });
    out.push({ text: m[0], marked: true });
    last = m.index + m[0].length;
  }
  if (last < context.length || out.length === 0) out.push({ text: context.slice(last), marked: false });
  return out;
}

/**
 * The context of a reference with its highlights marked; offsets and lengths
 * count characters and are converted into string indexes. Overlapping or
 * out-of-range highlights are skipped.
 */
export function markHighlights(context: string, highlights: readonly { offset: number; length: number }[]): Piece[] {
  const toIndex = scalarIndexer(context);
  const out: Piece[] = [];
  let last = 0;
  for (const h of [...highlights].sort((a, b) => a.offset - b.offset)) {
    const start = toIndex(h.offset);
    const end = toIndex(h.offset + h.length);
    if (start < last || end > context.length || end <= start) continue;
    if (start > last) out.push({ text: context.slice(last, start), marked: false });
    out.push({ text: context.slice(start, end), marked: true });
    last = end;
  }
  if (last < context.length || out.length === 0) out.push({ text: context.slice(last), marked: false });
  return out;
}

// ---- excerpts ---------------------------------------------------------------------------

export interface ExcerptGroup<N> {
  chapterId: number | null;
  title: string;
  notes: N[];
}

/**
 * Excerpts grouped by chapter, groups in the order of the chapter list and
 * unlisted chapters (or none) last, each under "Unknown chapter".
 */
export function groupExcerpts<N extends { chapter_id: number | null }>(
  notes: readonly N[],
  chapters: readonly { id: number; title: string }[]
): ExcerptGroup<N>[] {
  const listed = new Map<number, ExcerptGroup<N>>();
  const unlisted = new Map<number | null, ExcerptGroup<N>>();
  for (const n of notes) {
    const chapter = n.chapter_id === null ? undefined : chapters.find((c) => c.id === n.chapter_id);
    const map = chapter ? listed : unlisted;
    const key = n.chapter_id;
    let group = chapter ? listed.get(chapter.id) : unlisted.get(key);
    if (!group) {
      group = { chapterId: key, title: chapter ? chapter.title : 'Unknown chapter', notes: [] };
      (map as Map<number | null, ExcerptGroup<N>>).set(key, group);
    }
    group.notes.push(n);
  }
  const ordered = chapters.filter((c) => listed.has(c.id)).map((c) => listed.get(c.id)!);
  return [...ordered, ...unlisted.values()];
}

/** "1 candidate", "3 mentions": a count with its word. */
export function counted(n: number, one: string): string {
  return `${n} ${one}${n === 1 ? '' : 's'}`;
}
