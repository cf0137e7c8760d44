// Where in the open chapter a jump or a replacement lands: the occurrence of
// a searched text nearest to the place the search reported, as a range of
// the editor's document.
import type { ChapterEditor } from './chapter-editor';
import { scalarIndexer } from '$lib/scalar-index';
import { findNearestOccurrence, findOccurrences, nearestOf, scalarToIndex, type FindOptions } from './mentions';
import type { ReplaceTarget } from '$lib/search/search-model';

/** A place in a chapter: a scalar offset into its text, or a document range as it stands. */
export type PositionHint = number | { pmFrom: number; pmTo: number } | null | undefined;

type TextSource = Pick<ChapterEditor, 'textWithPositions'>;

/** The document range to select for `searchText` near the hint; null when there is none. */
export function targetRange(ed: TextSource, searchText: string, hint: PositionHint, options: FindOptions): [number, number] | null {
  if (hint && typeof hint === 'object' && Number.isFinite(hint.pmFrom) && Number.isFinite(hint.pmTo)) return [hint.pmFrom, hint.pmTo];
  if (!searchText) return null;
  const { text, posMap } = ed.textWithPositions();
  const near = typeof hint === 'number' && Number.isFinite(hint) ? scalarToIndex(text, hint) : 0;
  const hit = findNearestOccurrence(text, searchText, near, options);
  return hit ? [posMap[hit[0]], posMap[hit[1] - 1] + 1] : null;
}

/**
 * The document ranges to replace for each target of the open chapter: the
 * occurrence of its text nearest to its hint, among those no earlier
 * target took and, while edits are tracked, outside text already marked
 * deleted. Null for a target without one.
 */
export function replacementRanges(
  ed: Pick<ChapterEditor, 'textWithPositions' | 'suggesting' | 'deletedRanges'>,
  targets: readonly ReplaceTarget[],
  options: FindOptions
): ([number, number] | null)[] {
  const { text, posMap } = ed.textWithPositions();
  const toIndex = scalarIndexer(text);
  const deleted = ed.suggesting ? ed.deletedRanges() : [];
  const inDeleted = (from: number, to: number) => deleted.some(([a, b]) => a < to && from < b);
  const taken = new Uint8Array(text.length);
  const found = new Map<string, [number, number][]>();
  return targets.map(({ matched, hint }) => {
    if (!matched) return null;
    let all = found.get(matched);
    if (!all) {
      all = findOccurrences(text, matched, options).filter(([s, e]) => !inDeleted(posMap[s], posMap[e - 1] + 1));
      found.set(matched, all);
    }
    const near = Number.isFinite(hint) ? toIndex(hint) : 0;
    const best = nearestOf(
      all.filter(([s, e]) => !taken.subarray(s, e).includes(1)),
      near
    );
    if (!best) return null;
    taken.fill(1, best[0], best[1]);
    return [posMap[best[0]], posMap[best[1] - 1] + 1];
  });
}
