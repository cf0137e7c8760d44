// The arithmetic of a windowed list: rows of known or estimated heights laid
// one under the other, and which of them a stretch of the view shows. The
// component draws only those rows, between two spacers that stand for the
// rest, so a list of thousands of rows costs what a screenful costs.

/** The top of every row and, last, the bottom of the list: `offsets[i]` is row i's top. */
export function prefixOffsets(heights: ArrayLike<number>): Float64Array {
  const offsets = new Float64Array(heights.length + 1);
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + Math.max(0, heights[i]);
  return offsets;
}

/** The row whose span holds `y` (clamped to the rows there are); 0 for an empty list. */
export function rowAt(offsets: Float64Array, y: number): number {
  const rows = offsets.length - 1;
  if (rows <= 0) return 0;
  let lo = 0;
  let hi = rows - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/**
 * The rows [start, end) that meet the stretch [top, bottom) of the list,
 * widened by `overscan` pixels on both sides; at least one row of a
 * non-empty list, so that the list never draws nothing at all.
 */
export function visibleRange(offsets: Float64Array, top: number, bottom: number, overscan = 0): [number, number] {
  const rows = offsets.length - 1;
  if (rows <= 0) return [0, 0];
  const a = Math.max(0, top - overscan);
  const b = Math.max(a, bottom + overscan);
  const start = rowAt(offsets, a);
  let end = rowAt(offsets, b) + 1;
  // A bottom exactly at a row's top does not show that row.
  if (end - 1 > start && offsets[end - 1] >= b) end -= 1;
  return [start, Math.min(rows, Math.max(end, start + 1))];
}

/**
 * The scroll position that brings a row into view: its top at the top of the
 * view, or its middle at the view's middle, within the scroll range.
 */
export function scrollTarget(
  listTop: number,
  offsets: Float64Array,
  index: number,
  viewHeight: number,
  maxScroll: number,
  block: 'start' | 'center' = 'start'
): number {
  const rows = offsets.length - 1;
  if (rows <= 0) return 0;
  const i = Math.max(0, Math.min(rows - 1, index));
  const top = listTop + offsets[i];
  const height = offsets[i + 1] - offsets[i];
  const wanted = block === 'center' ? top + height / 2 - viewHeight / 2 : top;
  return Math.max(0, Math.min(maxScroll, wanted));
}
