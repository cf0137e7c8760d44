// The import window's model of a manuscript: the blocks the back end read,
// the chapter breaks the writer edits between them, and everything the page
// derives from the two (chapters, problems, labels, zoom). Pure functions
// only; the page holds the state and calls the commands.
import type { ImportBlock, ImportBreak, ImportResult, ImportRun } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { ImportRun, ImportBlock, ImportBreak, ImportResult };

/** A break the writer made; detection also uses it for its own first and fallback breaks. */
export const MANUAL_SOURCE = 'manual';

export const METHODS: ReadonlyArray<{ label: string; method: string }> = [
  { label: 'Auto', method: 'auto' },
  { label: 'Heading styles', method: 'heading' },
  { label: 'Page breaks', method: 'page_break' },
  { label: '"Chapter N" pattern', method: 'pattern' },
  { label: 'Blank-line gaps', method: 'blank_lines' }
];

export const DISCARD_EDITS_QUESTION = 'Re-running detection will discard your manual edits. Continue?';

// ---- start-up ---------------------------------------------------------------------

const MANUSCRIPT_EXTENSION = /\.(docx|odt|epub)$/i;

/** The project title proposed for a manuscript file: its name without the extension. */
export function titleFromPath(path: string): string {
  const segments = path.split(/[/\\]/);
  const last = segments[segments.length - 1] ?? '';
  if (last === '') return 'Imported manuscript';
  return last.replace(MANUSCRIPT_EXTENSION, '');
}

// ---- breaks ---------------------------------------------------------------------------

export function sortBreaks(breaks: ImportBreak[]): ImportBreak[] {
  return [...breaks].sort((a, b) => a.blockIndex - b.blockIndex);
}

export function breakMap(breaks: ImportBreak[]): Map<number, ImportBreak> {
  return new Map(breaks.map((b) => [b.blockIndex, b]));
}

const TITLE_UNITS = 80;

/**
 * The first `units` UTF-16 code units of `text`, one fewer when the cut would
 * fall between the two halves of a surrogate pair (an emoji stays whole or
 * goes whole).
 */
export function cutUtf16(text: string, units: number): string {
  if (text.length <= units) return text;
  let end = units;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}

/** The breaks with a writer's break added before block `index` (unchanged when one starts there). */
export function insertBreak(breaks: ImportBreak[], blocks: ImportBlock[], index: number): ImportBreak[] {
  if (breaks.some((b) => b.blockIndex === index)) return breaks;
  const text = (blocks[index]?.text ?? '').trim();
  const title = text !== '' ? cutUtf16(text, TITLE_UNITS) : `Chapter ${breaks.length + 1}`;
  return sortBreaks([...breaks, { blockIndex: index, source: MANUAL_SOURCE, title }]);
}

export function removeBreak(breaks: ImportBreak[], index: number): ImportBreak[] {
  return breaks.filter((b) => b.blockIndex !== index);
}

export function renameBreak(breaks: ImportBreak[], index: number, title: string): ImportBreak[] {
  return breaks.map((b) => (b.blockIndex === index ? { ...b, title } : b));
}

/** Whether picking another method must ask before it discards the current breaks. */
export function mustConfirmMethodChange(breaks: ImportBreak[], currentMethod: string): boolean {
  return currentMethod !== 'auto' && breaks.some((b) => b.source === MANUAL_SOURCE);
}

/** The selector's value for a reply's method: none when it is no choice ("none"). */
export function selectorValue(method: string): string {
  return METHODS.some((m) => m.method === method) ? method : '';
}

// ---- chapters ---------------------------------------------------------------------------

export interface ChapterPlan {
  /** The break's block: where the chapter starts. */
  blockIndex: number;
  title: string;
  /** The blocks that make the chapter's body. */
  blocks: ImportBlock[];
}

/** The blocks of each break's chapter, in block order: from its block up to the next break's. */
export function chapterSpans(breaks: ImportBreak[], blockCount: number): Array<{ brk: ImportBreak; start: number; end: number }> {
  const sorted = sortBreaks(breaks);
  return sorted.map((brk, r) => ({
    brk,
    start: brk.blockIndex,
    end: r + 1 < sorted.length ? sorted[r + 1].blockIndex : blockCount
  }));
}

/**
 * The chapters to build: titled by their break ("Chapter n" when empty), and
 * without their first block when that only repeats the title.
 */
export function planChapters(breaks: ImportBreak[], blocks: ImportBlock[]): ChapterPlan[] {
  return chapterSpans(breaks, blocks.length).map(({ brk, start, end }, r) => {
    const title = brk.title !== '' ? brk.title : `Chapter ${r + 1}`;
    let body = blocks.slice(start, end);
    if (body.length > 0 && body[0].text.trim() === title.trim()) body = body.slice(1);
    return { blockIndex: brk.blockIndex, title, blocks: body };
  });
}

// ---- problems -------------------------------------------------------------------------------

export const SHORT_CHAPTER_WORDS = 200;
export const LONG_CHAPTER_WORDS = 15_000;

export interface Problem {
  /** The block the problem's button scrolls to. */
  blockIndex: number;
  message: string;
}

/** Words as the problem list counts them: maximal runs of characters that are not white space. */
export function countWords(text: string): number {
  const m = text.match(/\S+/gu);
  return m ? m.length : 0;
}

/**
 * What the writer should look at before importing. `blockWords`, the word
 * count of every block, may be given when the page keeps it, so that editing
 * a title does not count the whole manuscript again.
 */
export function importProblems(
  breaks: ImportBreak[],
  blocks: ImportBlock[],
  formatNumber: (n: number) => string = (n) => n.toLocaleString(),
  blockWords: number[] = blocks.map((b) => countWords(b.text))
): Problem[] {
  if (breaks.length === 0 || blocks.length === 0) return [];
  const problems: Problem[] = [];
  const spans = chapterSpans(breaks, blocks.length);
  // Text before the first chapter is silently left out otherwise.
  const before = Math.min(spans[0].start, blocks.length);
  if (before > 0) {
    const what = before === 1 ? '1 block' : `${before} blocks`;
    problems.push({ blockIndex: 0, message: `${what} before the first chapter will not be imported` });
  }
  for (const { brk, start, end } of spans) {
    let words = 0;
    for (let i = start; i < end; i++) words += blockWords[i];
    const quoted = `\u201c${brk.title}\u201d`;
    if (words < SHORT_CHAPTER_WORDS) problems.push({ blockIndex: brk.blockIndex, message: `${quoted} is unusually short (${words} words)` });
    else if (words > LONG_CHAPTER_WORDS)
      problems.push({
        blockIndex: brk.blockIndex,
        message: `${quoted} is unusually long (${formatNumber(words)} words) — possibly missed a break`
      });
    if (brk.title.length <= 1) problems.push({ blockIndex: brk.blockIndex, message: `Chapter at block ${brk.blockIndex} has no title` });
  }
  return problems;
}

export function problemsHeading(n: number): string {
  return `⚠ ${n} ${n === 1 ? 'thing' : 'things'} to check`;
}

// ---- labels and zoom -------------------------------------------------------------------------

export function chapterCountLabel(n: number): string {
  return `${n} ${n === 1 ? 'chapter' : 'chapters'}`;
}

export function importButtonLabel(n: number, importing: boolean): string {
  if (importing) return 'Importing…';
  return `Import ${n} ${n === 1 ? 'chapter' : 'chapters'}`;
}

export const START_ZOOM = 0.85;
export const MIN_ZOOM = 0.15;
export const MAX_ZOOM = 1.6;
const ZOOM_STEP = 0.05;

/** The zoom after one Ctrl+wheel step: smaller for a downward wheel. */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const next = zoom + (deltaY > 0 ? -ZOOM_STEP : ZOOM_STEP);
  // Rounded so that repeated steps land on the stops exactly.
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.round(next * 100) / 100));
}

export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}

export function manuscriptLineHeight(zoom: number): number {
  return 1.45 + 0.3 * zoom;
}

/**
 * A block's height in pixels before it is drawn, guessed from its length at
 * the zoom's text size, with the break bar above it when it starts a
 * chapter (the gap button's strip otherwise). The manuscript is drawn a
 * screenful at a time, and this places the blocks not drawn yet.
 */
export function blockHeightEstimate(text: string, zoom: number, startsChapter: boolean): number {
  const px = zoom * 16;
  const perLine = Math.max(20, Math.floor(620 / (px * 0.5)));
  const lines = Math.max(1, Math.ceil(text.length / perLine));
  const above = startsChapter ? 3.2 * 13.6 : 14.4;
  return lines * px * manuscriptLineHeight(zoom) + 0.4 * px + above;
}
