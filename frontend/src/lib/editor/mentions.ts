// Entity mentions in the editor, apart from the editor itself: turning the
// back end's character positions into indexes of the editor's UTF-16 text,
// the ranges and looks of the mention marks, and the search for the
// occurrence of a text nearest to a place, with which every panel jumps into
// the chapter.
import { isStyleColor } from '$lib/story-bible/entity-types';

/** One mention as `scan_text` reports it; positions count characters. */
export interface EntityMatch {
  entity_id: number;
  entity_name: string;
  entity_type: string;
  color: string;
  matched_text: string;
  start: number;
  end: number;
  context: string;
}

/**
 * A converter from character positions (Unicode scalar values) to UTF-16
 * indexes of `text`, built in one pass. A position past the end maps past
 * the end by the excess, so range checks still refuse it.
 */
export function scalarIndexer(text: string): (scalar: number) => number {
  // Only texts with characters above U+FFFF need a table.
  let astral = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff) {
      astral = true;
      break;
    }
  }
  if (!astral) return (n) => n;
  const table: number[] = [];
  let unit = 0;
  for (const ch of text) {
    table.push(unit);
    unit += ch.length;
  }
  const scalars = table.length;
  return (n) => (n < scalars ? table[n] : unit + (n - scalars));
}

/** Converts a character position of `text` into a UTF-16 index. */
export function scalarToIndex(text: string, scalar: number): number {
  return scalarIndexer(text)(scalar);
}

export type MarkLook = 'viewed' | 'dimmed' | 'plain';

export interface MentionMark {
  from: number;
  to: number;
  entityId: number;
  entityName: string;
  color: string;
  className: string;
  style: string;
  look: MarkLook;
}

const LOOKS: Record<MarkLook, { bg: string; border: string; radius: string }> = {
  viewed: { bg: '33', border: '99', radius: '2px' },
  dimmed: { bg: '0f', border: '40', radius: '0' },
  plain: { bg: '26', border: '99', radius: '0' }
};

/** The inline style of a mark in a look; an unsafe colour gets no colour at all. */
export function markStyle(color: string, look: MarkLook): string {
  const l = LOOKS[look];
  const base = `cursor: pointer; border-radius: ${l.radius};`;
  if (!isStyleColor(color)) return `${base} border-bottom: 2px solid transparent;`;
  return `${base} background-color: ${color}${l.bg}; border-bottom: 2px solid ${color}${l.border};`;
}

/**
 * The marks of a scan reply over the text it was made for: each mention's
 * character range converted, checked against the text, and carried through
 * the position map into a document range. `viewed` holds the entities whose
 * highlighting is on; it decides the look.
 */
export function mentionMarks(matches: readonly EntityMatch[], text: string, posMap: readonly number[], viewed: ReadonlySet<number>): MentionMark[] {
  const toIndex = scalarIndexer(text);
  const out: MentionMark[] = [];
  for (const m of matches) {
    if (!Number.isInteger(m.start) || !Number.isInteger(m.end)) continue;
    const start = toIndex(m.start);
    const end = toIndex(m.end);
    if (start < 0 || start >= text.length || end - 1 < 0 || end - 1 >= text.length || end <= start) continue;
    const from = posMap[start];
    const to = posMap[end - 1] + 1;
    if (from === undefined || !(to > from)) continue;
    const look: MarkLook = viewed.size === 0 ? 'plain' : viewed.has(m.entity_id) ? 'viewed' : 'dimmed';
    out.push({
      from,
      to,
      entityId: m.entity_id,
      entityName: m.entity_name,
      color: isStyleColor(m.color) ? m.color : '',
      className: `entity-mark entity-type-${String(m.entity_type).replace(/[^A-Za-z0-9_-]/g, '_')}`,
      style: markStyle(m.color, look),
      look
    });
  }
  return out;
}

export interface FindOptions {
  caseSensitive?: boolean;
  wholeWord?: boolean;
}

const ASCII_WORD = /[A-Za-z0-9_]/;

function passStarts(text: string, needle: string, wholeWord: boolean): number[] {
  const out: number[] = [];
  for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + 1)) {
    if (wholeWord) {
      const before = i > 0 ? text[i - 1] : '';
      const after = text[i + needle.length] ?? '';
      if ((before && ASCII_WORD.test(before)) || (after && ASCII_WORD.test(after))) continue;
    }
    out.push(i);
  }
  return out;
}

/**
 * The occurrence of `needle` in `text` whose start is nearest to `hint`
 * (UTF-16 indexes), the earlier one on equal distance, as [start, end); null
 * when there is none. Without `caseSensitive` an exact pass runs first and a
 * lower-cased one only when the first finds nothing.
 */
export function findNearestOccurrence(text: string, needle: string, hint: unknown, options: FindOptions = {}): [number, number] | null {
  if (!text || !needle) return null;
  const near = typeof hint === 'number' && Number.isFinite(hint) ? hint : 0;
  const passes: [string, string][] =
    options.caseSensitive === true
      ? [[text, needle]]
      : options.caseSensitive === false
        ? [[text.toLowerCase(), needle.toLowerCase()]]
        : [
            [text, needle],
            [text.toLowerCase(), needle.toLowerCase()]
          ];
  for (const [hay, pin] of passes) {
    // Lower-casing may change lengths (rarely); a pass whose text no longer
    // lines up with the original cannot give original indexes.
    if (hay.length !== text.length) continue;
    const starts = passStarts(hay, pin, options.wholeWord === true);
    if (starts.length === 0) continue;
    let best = starts[0];
    for (const s of starts) if (Math.abs(s - near) < Math.abs(best - near)) best = s;
    return [best, best + pin.length];
  }
  return null;
}
