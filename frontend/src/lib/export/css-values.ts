// Values from format profiles and matter pages on their way into the book's
// HTML and stylesheet. A profile's JSON and a page's document are outside
// input: each value is let through only in a form that cannot close the
// declaration or attribute it sits in, add another, or fetch anything.

/** A number as CSS takes it: the shortest form that reads back the same, never with an exponent. */
export function cssNumber(n: number): string {
  const s = String(n);
  if (!/e/i.test(s)) return s;
  // Very small or very large values: written out in full.
  const fixed = Math.abs(n) < 1 ? n.toFixed(20) : BigInt(Math.round(n)).toString();
  return fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
}

const PLAIN_NUMBER = /^\s*-?(?:\d+(?:\.\d*)?|\.\d+)\s*$/;

/** A finite number, or plain numeric text such as "1.5"; anything else is undefined. */
export function readNumber(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string' && PLAIN_NUMBER.test(v)) {
    const n = Number(v);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** `readNumber`, with `fallback` for anything unreadable. */
export function numberOr(v: unknown, fallback: number): number {
  return readNumber(v) ?? fallback;
}

/** A colour written "#rgb" or "#rrggbb"; anything else is undefined. */
export function safeColour(v: unknown): string | undefined {
  return typeof v === 'string' && /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(v) ? v : undefined;
}

const ALIGNMENTS = new Set(['left', 'center', 'right', 'justify']);

/** One of left, center, right, justify; anything else is undefined. */
export function safeAlign(v: unknown): string | undefined {
  return typeof v === 'string' && ALIGNMENTS.has(v) ? v : undefined;
}

/**
 * A font name that can stand inside quotes in a declaration: quotes,
 * backslashes, semicolons, braces, angle brackets and control characters
 * taken out, then trimmed.
 */
export function cleanFontName(v: unknown): string {
  if (typeof v !== 'string') return '';
  // eslint-disable-next-line no-control-regex
  return v.replace(/['"\\;{}<>\u0000-\u001f\u007f]/g, '').trim();
}

/** "font-family:'{font}',serif;" for a font that is left after cleaning, else "". */
export function fontFamilyStyle(font: unknown): string {
  const name = cleanFontName(font);
  return name === '' ? '' : `font-family:'${name}',serif;`;
}

const LENGTH = /^(?:\d+(?:\.\d+)?|\.\d+)(?:px|pt|pc|em|rem|ex|ch|%|vw|vh|vmin|vmax|cm|mm|in)$/;

/** A CSS length written as a number and its unit ("50%", "12pt"), trimmed; anything else is undefined. */
export function safeLength(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  const t = v.trim();
  return LENGTH.test(t) ? t : undefined;
}

/** A text as a CSS string's content: backslashes doubled, quotes escaped, control characters as escapes. */
export function cssStringContent(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
}

/** An image-store id: a whole number, or whole-number text; anything else is null. */
export function readImageId(v: unknown): number | null {
  const n = readNumber(v);
  return n !== undefined && Number.isInteger(n) && n >= 0 ? n : null;
}
