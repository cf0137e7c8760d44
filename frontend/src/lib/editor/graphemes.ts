// The one grapheme a tracked Backspace or Delete covers: found with the
// platform's grapheme segmenter, or, where there is none, by a small rule
// of base characters and the combining marks that follow them.

/** Code point ranges counted as combining by the fallback rule. */
const COMBINING: [number, number][] = [
  [0x0300, 0x036f], [0x0483, 0x0489], [0x0591, 0x05bd], [0x05bf, 0x05c7], [0x0610, 0x061a], [0x064b, 0x065f],
  [0x0670, 0x0670], [0x06d6, 0x06ed], [0x0711, 0x0711], [0x0730, 0x074a], [0x07a6, 0x07b0], [0x08d3, 0x08ff],
  [0x0900, 0x0903], [0x093a, 0x094f], [0x0951, 0x0957], [0x0962, 0x0963], [0x0981, 0x0983], [0x09bc, 0x09cd],
  [0x09e2, 0x09e3], [0x0a01, 0x0a03], [0x0a3c, 0x0a4d], [0x0a81, 0x0a83], [0x0abc, 0x0acd], [0x0b01, 0x0b03],
  [0x0b3c, 0x0b4d], [0x0b82, 0x0b82], [0x0bbe, 0x0bcd], [0x0c00, 0x0c04], [0x0c3e, 0x0c4d], [0x0c81, 0x0c83],
  [0x0cbc, 0x0ccd], [0x0d00, 0x0d03], [0x0d3b, 0x0d4d], [0x0e31, 0x0e31], [0x0e34, 0x0e3a], [0x0e47, 0x0e4e],
  [0x0eb1, 0x0eb1], [0x0eb4, 0x0ebc], [0x0ec8, 0x0ecd], [0x0f18, 0x0f19], [0x0f35, 0x0f39], [0x0f71, 0x0f84],
  [0x0f86, 0x0f87], [0x0f8d, 0x0fbc], [0x102b, 0x103e], [0x1056, 0x1059], [0x105e, 0x1060], [0x1062, 0x1064],
  [0x1067, 0x106d], [0x1071, 0x1074], [0x1082, 0x108d], [0x135d, 0x135f], [0x17b4, 0x17d3], [0x17dd, 0x17dd],
  [0x1920, 0x192b], [0x1930, 0x193b], [0x1ab0, 0x1aff], [0x1dc0, 0x1dff], [0x200c, 0x200d], [0x20d0, 0x20ff],
  [0x2de0, 0x2dff], [0xa66f, 0xa672], [0xa8e0, 0xa8f7], [0xfe20, 0xfe2f]
];

export function isCombining(cp: number): boolean {
  for (const [lo, hi] of COMBINING) {
    if (cp < lo) return false;
    if (cp <= hi) return true;
  }
  return false;
}

interface Segmenter {
  segment(text: string): Iterable<{ segment: string; index: number }>;
}

function platformSegmenter(): Segmenter | null {
  const Ctor = (Intl as unknown as { Segmenter?: new (locale?: string, options?: { granularity: string }) => Segmenter }).Segmenter;
  if (typeof Ctor !== 'function') return null;
  try {
    return new Ctor(undefined, { granularity: 'grapheme' });
  } catch {
    return null;
  }
}

let segmenter: Segmenter | null | undefined;

/** The segmenter in use: the platform's, or none (the fallback rule); tests may set either. */
export function useSegmenter(value: Segmenter | null | undefined): void {
  segmenter = value;
}

function currentSegmenter(): Segmenter | null {
  if (segmenter === undefined) segmenter = platformSegmenter();
  return segmenter;
}

const isHigh = (u: number) => u >= 0xd800 && u <= 0xdbff;
const isLow = (u: number) => u >= 0xdc00 && u <= 0xdfff;

/** The code point ending at `end` (exclusive) and its length in UTF-16 units. */
function codePointBefore(text: string, end: number): [number, number] {
  const low = text.charCodeAt(end - 1);
  if (end >= 2 && isLow(low) && isHigh(text.charCodeAt(end - 2))) return [text.codePointAt(end - 2)!, 2];
  return [low, 1];
}

function codePointAt(text: string, start: number): [number, number] {
  const cp = text.codePointAt(start)!;
  return [cp, cp > 0xffff ? 2 : 1];
}

/** The UTF-16 length of the last grapheme of `text` (at least 1 when the text is not empty). */
export function lastGraphemeLength(text: string): number {
  if (text === '') return 0;
  const seg = currentSegmenter();
  if (seg) {
    let last = 0;
    for (const s of seg.segment(text)) last = s.index;
    return Math.max(1, text.length - last);
  }
  // The combining marks before the end, then the base character before them.
  let end = text.length;
  while (end > 0) {
    const [cp, n] = codePointBefore(text, end);
    if (!isCombining(cp)) break;
    end -= n;
  }
  if (end > 0) end -= codePointBefore(text, end)[1];
  return Math.max(1, text.length - end);
}

/** The UTF-16 length of the first grapheme of `text` (at least 1 when the text is not empty). */
export function firstGraphemeLength(text: string): number {
  if (text === '') return 0;
  const seg = currentSegmenter();
  if (seg) {
    for (const s of seg.segment(text)) return Math.max(1, s.segment.length);
    return 1;
  }
  // The base character, then the combining marks after it.
  let at = codePointAt(text, 0)[1];
  while (at < text.length) {
    const [cp, n] = codePointAt(text, at);
    if (!isCombining(cp)) break;
    at += n;
  }
  return Math.max(1, at);
}
