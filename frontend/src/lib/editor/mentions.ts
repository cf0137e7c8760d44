// Entity mentions in the editor, apart from the editor itself: turning the
// back end's character positions into indexes of the editor's UTF-16 text,
// the ranges and looks of the mention marks, and the search for the
// occurrence of a text nearest to a place, with which every panel jumps into
// the chapter.
import { isStyleColor } from '$lib/style-color';

import { scalarIndexer } from '$lib/scalar-index';
import type { EntityMatch } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { EntityMatch };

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

/**
 * A lower-cased copy of a text with, for every UTF-16 index of the copy, the
 * index of the original character it came from. Each character is lowered
 * on its own, so a character whose lower case is longer (İ becomes i and a
 * combining dot) or shorter still maps back to itself; the final sigma is
 * taken as the ordinary one, so that a word reads the same wherever it
 * stands.
 */
export interface Folded {
  text: string;
  /** Per index of `text`: the UTF-16 index of its character in the original. */
  origin: Int32Array;
  /** Per index of `text`: whether a character of the original starts there. */
  starts: Uint8Array;
}

export function foldCase(text: string): Folded {
  const parts: string[] = [];
  const origin: number[] = [];
  const starts: number[] = [];
  let at = 0;
  for (const ch of text) {
    let low = ch.toLowerCase();
    if (low === '\u03c2') low = '\u03c3';
    parts.push(low);
    for (let k = 0; k < low.length; k++) {
      origin.push(at);
      starts.push(k === 0 ? 1 : 0);
    }
    at += ch.length;
  }
  return { text: parts.join(''), origin: Int32Array.from(origin), starts: Uint8Array.from(starts) };
}

/** Lower-cases a needle as `foldCase` does a text. */
export function foldNeedle(needle: string): string {
  let out = '';
  for (const ch of needle) {
    const low = ch.toLowerCase();
    out += low === '\u03c2' ? '\u03c3' : low;
  }
  return out;
}

function isWholeWord(text: string, start: number, end: number): boolean {
  const before = start > 0 ? text[start - 1] : '';
  const after = text[end] ?? '';
  return !(before && ASCII_WORD.test(before)) && !(after && ASCII_WORD.test(after));
}

/** Every start of `needle` in `hay`, overlapping ones included. */
function starts(hay: string, needle: string): number[] {
  const out: number[] = [];
  for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1)) out.push(i);
  return out;
}

/** The occurrences of one exact pass, as [start, end) of `text`. */
function exactPass(text: string, needle: string, wholeWord: boolean): [number, number][] {
  const out: [number, number][] = [];
  for (const s of starts(text, needle)) {
    if (!wholeWord || isWholeWord(text, s, s + needle.length)) out.push([s, s + needle.length]);
  }
  return out;
}

/**
 * The occurrences of the lower-cased pass, carried back to `text`. An
 * occurrence must begin and end on whole characters of the original (the
 * lower-cased i of İ alone is no occurrence of i).
 */
function foldedPass(text: string, needle: string, wholeWord: boolean): [number, number][] {
  const folded = foldCase(text);
  const pin = foldNeedle(needle);
  if (pin === '') return [];
  const out: [number, number][] = [];
  const n = folded.text.length;
  for (const s of starts(folded.text, pin)) {
    const e = s + pin.length;
    if (!folded.starts[s] || (e < n && !folded.starts[e])) continue;
    const start = folded.origin[s];
    const end = e < n ? folded.origin[e] : text.length;
    if (!wholeWord || isWholeWord(text, start, end)) out.push([start, end]);
  }
  return out;
}

/**
 * Every occurrence of `needle` in `text` (UTF-16 indexes, [start, end),
 * in text order), from the first comparison pass that finds any: with
 * `caseSensitive` true only the exact pass, with false only the lower-cased
 * one, without it the exact pass and then the lower-cased one. With
 * `wholeWord` an occurrence counts only when neither the character before
 * nor the one after it is an ASCII word character.
 */
export function findOccurrences(text: string, needle: string, options: FindOptions = {}): [number, number][] {
  if (!text || !needle) return [];
  const whole = options.wholeWord === true;
  if (options.caseSensitive !== false) {
    const exact = exactPass(text, needle, whole);
    if (exact.length > 0 || options.caseSensitive === true) return exact;
  }
  return foldedPass(text, needle, whole);
}

/** The one of `ranges` whose start is nearest to `near`, the earlier on equal distance. */
export function nearestOf(ranges: readonly [number, number][], near: number): [number, number] | null {
  let best: [number, number] | null = null;
  for (const r of ranges) if (!best || Math.abs(r[0] - near) < Math.abs(best[0] - near)) best = r;
  return best;
}

/**
 * The occurrence of `needle` in `text` whose start is nearest to `hint`
 * (UTF-16 indexes), the earlier one on equal distance, as [start, end); null
 * when there is none. Without `caseSensitive` an exact pass runs first and a
 * lower-cased one only when the first finds nothing.
 */
export function findNearestOccurrence(text: string, needle: string, hint: unknown, options: FindOptions = {}): [number, number] | null {
  const near = typeof hint === 'number' && Number.isFinite(hint) ? hint : 0;
  return nearestOf(findOccurrences(text, needle, options), near);
}
