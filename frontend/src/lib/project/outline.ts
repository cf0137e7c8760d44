// The chapter outline's reading of its data: the chapters as cards, their
// targets and progress, the statuses they can take, and the story-bible
// entities each chapter mentions.
import type { ChapterMeta } from '$lib/editor/types';
import { isStyleColor } from '$lib/style-color';

export const BUILT_IN_CHAPTER_STATUSES = ['Outline', 'Draft', 'Revised', 'Final'] as const;
export const CUSTOM_CHAPTER_STATUSES_KEY = 'custom_chapter_statuses';
export const OUTLINE_SAVE_DELAY_MS = 400;
export const ORPHAN_STATUS_HINT = 'Orphan custom status its tag has been removed from the library';

/** The part of a chapter record the outline reads and writes. */
export type OutlineChapter = Pick<
  ChapterMeta,
  | 'id'
  | 'title'
  | 'subtitle'
  | 'chapter_image_id'
  | 'status'
  | 'synopsis'
  | 'word_count_target'
  | 'exclude_from_numbering'
  | 'use_title_as_number'
>;

/** The fields the outline uses of a chapter record. */
export function outlineChapter(record: Partial<ChapterMeta> | Record<string, unknown>): OutlineChapter {
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const int = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return {
    id: record.id as number,
    title: text(record.title),
    subtitle: text(record.subtitle),
    chapter_image_id: int(record.chapter_image_id),
    status: text(record.status),
    synopsis: text(record.synopsis),
    word_count_target: int(record.word_count_target),
    exclude_from_numbering: record.exclude_from_numbering === true,
    use_title_as_number: record.use_title_as_number === true
  };
}

/** The status as shown and as saved: "Outline" when empty. */
export function shownStatus(status: string): string {
  return status === '' ? 'Outline' : status;
}

/**
 * The target field's text as the stored target: null when empty, else the
 * whole decimal number the text begins with, at least 0 (0 when it begins
 * with none; "1.5" gives 1).
 */
export function parseTarget(text: string): number | null {
  if (text === '') return null;
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? 0 : Math.max(0, n);
}

/** Words as a share of the target, rounded, at most 100. */
export function progressPercent(words: number, target: number): number {
  if (!(target > 0)) return 0;
  return Math.min(100, Math.round((words / target) * 100));
}

/** The bar colour of a percentage: red at 0 to a dark blue-green at 100. */
export function progressColor(p: number): string {
  const a = Math.min(Math.max(p, 0), 100) / 100;
  const hue = +(2 + 168 * a).toFixed(2);
  const light = +(52 - 22 * a).toFixed(2);
  return `hsl(${hue}, 40%, ${light}%)`;
}

/** [chapter id, words] pairs as a map. */
export function wordCountMap(pairs: unknown): Map<number, number> {
  const map = new Map<number, number>();
  if (!Array.isArray(pairs)) return map;
  for (const pair of pairs) {
    if (Array.isArray(pair) && typeof pair[0] === 'number' && typeof pair[1] === 'number') map.set(pair[0], pair[1]);
  }
  return map;
}

export interface Totals {
  words: number;
  targets: number;
  percent: number;
}

export function outlineTotals(chapters: OutlineChapter[], words: Map<number, number>): Totals {
  let total = 0;
  let targets = 0;
  for (const c of chapters) {
    total += words.get(c.id) ?? 0;
    targets += c.word_count_target ?? 0;
  }
  return { words: total, targets, percent: progressPercent(total, targets) };
}

export function totalsTitle(t: Totals): string {
  return `${t.percent}% of total target (${t.words} / ${t.targets} words)`;
}

// ---- entities mentioned in each chapter -------------------------------------------------

export interface EntityPill {
  entityId: number;
  name: string;
  color: string;
  count: number;
}

export interface PillRow {
  label: 'Characters' | 'Places' | 'Things';
  /** The row's icon (a class of the icon font). */
  icon: string;
  pills: EntityPill[];
}

const ROWS: [PillRow['label'], string, string][] = [
  ['Characters', 'character', 'bi-person'],
  ['Places', 'place', 'bi-geo-alt'],
  ['Things', 'thing', 'bi-box']
];

/** The colour of a pill's dot when its entity has none (or one that is no colour). */
export const NO_ENTITY_COLOR = '#666';

/** A pill's dot colour: the entity's own when it is a colour, else NO_ENTITY_COLOR. */
export function pillColor(color: string): string {
  return isStyleColor(color) ? color : NO_ENTITY_COLOR;
}

/** entity id → entity type, from the story bible's list. */
export function entityTypes(entities: unknown): Map<number, string> {
  const map = new Map<number, string>();
  if (!Array.isArray(entities)) return map;
  for (const e of entities) {
    if (e && typeof e === 'object' && typeof (e as { id?: unknown }).id === 'number') {
      const type = (e as { entity_type?: unknown }).entity_type;
      map.set((e as { id: number }).id, typeof type === 'string' ? type : '');
    }
  }
  return map;
}

/** chapter id → the entities it mentions, from the scanner's answer. */
export function mentionsByChapter(scan: unknown): Map<number, EntityPill[]> {
  const map = new Map<number, EntityPill[]>();
  if (!Array.isArray(scan)) return map;
  for (const row of scan) {
    if (!row || typeof row !== 'object') continue;
    const { chapter_id, entity_counts } = row as { chapter_id?: unknown; entity_counts?: unknown };
    if (typeof chapter_id !== 'number' || !Array.isArray(entity_counts)) continue;
    const pills: EntityPill[] = [];
    for (const c of entity_counts) {
      if (!c || typeof c !== 'object') continue;
      const { entity_id, entity_name, color, count } = c as Record<string, unknown>;
      if (typeof entity_id !== 'number' || typeof count !== 'number' || count <= 0) continue;
      pills.push({ entityId: entity_id, name: typeof entity_name === 'string' ? entity_name : '', color: typeof color === 'string' ? color : '', count });
    }
    map.set(chapter_id, pills);
  }
  return map;
}

/** The rows of one chapter's pills: characters, places, things (others are not shown), each by count, then name. */
export function pillRows(pills: EntityPill[], types: Map<number, string>): PillRow[] {
  const rows: PillRow[] = [];
  for (const [label, type, icon] of ROWS) {
    const row = pills
      .filter((p) => types.get(p.entityId) === type)
      .sort((a, b) => b.count - a.count || a.name.localeCompare(b.name));
    if (row.length > 0) rows.push({ label, icon, pills: row });
  }
  return rows;
}

export function mentionTooltip(count: number): string {
  return `${count} mention${count === 1 ? '' : 's'} click to focus`;
}
