// Positions the back end counts in characters (Unicode scalar values), as
// indexes of the page's UTF-16 strings: shared by the editor's mentions, the
// story bible and the spell checker.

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
