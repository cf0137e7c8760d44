// The spelling layer of the chapter editor: which words of the open chapter
// are sent to the back end's checker, the verdicts remembered per editor,
// the wavy marks over the misspelled ones (decorations, never part of the
// document), and the small pure rules of the context menu and the word
// dialog (the sentence around a word, where the menu opens, how many
// synonyms show).
import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { scalarIndexer } from '$lib/scalar-index';

const RUNS = /[a-zA-Z\u00C0-\u024F'\u2019]+/g;
const EDGE_APOSTROPHES = /^['\u2019]+|['\u2019]+$/g;

/** A run of a text, [start, end) in UTF-16 units, with the forms judged. */
export interface WordRun {
  start: number;
  end: number;
  /** Without its leading and trailing apostrophes. */
  word: string;
  lower: string;
}

export function bareForm(run: string): string {
  return run.replace(EDGE_APOSTROPHES, '');
}

const POSSESSIVE = /['\u2019]s$/;

/**
 * Whether a bare form is written wholly in capitals (NASA, FBI, and their
 * possessives NASA's): an acronym or a shouted word, which spell checkers
 * leave alone. Its lower form is what would be judged, and the dictionaries
 * know acronyms only in capitals, so it would always be marked.
 */
export function inCapitals(word: string): boolean {
  const core = word.replace(POSSESSIVE, '');
  return core === core.toUpperCase() && core !== core.toLowerCase();
}

/**
 * The runs of one text node's text that are ever sent: two units or more,
 * bare form too, and not written wholly in capitals.
 */
export function wordRuns(text: string): WordRun[] {
  const out: WordRun[] = [];
  RUNS.lastIndex = 0;
  for (let m = RUNS.exec(text); m !== null; m = RUNS.exec(text)) {
    const run = m[0];
    if (run.length < 2) continue;
    const word = bareForm(run);
    if (word.length < 2 || inCapitals(word)) continue;
    out.push({ start: m.index, end: m.index + run.length, word, lower: word.toLowerCase() });
  }
  return out;
}

export interface Range {
  start: number;
  end: number;
}

/** An occurrence of a word in the scan text: offsets of the whole run, apostrophes included. */
export interface Occurrence extends Range {
  lower: string;
  word: string;
}

const overlaps = (start: number, end: number, ranges: readonly Range[]) => ranges.some((r) => start < r.end && end > r.start);

/**
 * The entity mentions of a scan reply as UTF-16 ranges of the scan text:
 * the back end counts Unicode scalar values, the text counts code units.
 */
export function entityRanges(matches: readonly { start: unknown; end: unknown }[], text: string): Range[] {
  const toIndex = scalarIndexer(text);
  const out: Range[] = [];
  for (const m of matches) {
    if (!Number.isInteger(m.start) || !Number.isInteger(m.end)) continue;
    out.push({ start: toIndex(m.start as number), end: toIndex(m.end as number) });
  }
  return out;
}

/**
 * The first offset of the scan text that maps to a document position, or
 * undefined. The map never goes down (a block's separator maps to the
 * block's start, after every position of the block before), so a binary
 * search finds it.
 */
export function offsetOf(posMap: readonly number[], pos: number): number | undefined {
  let lo = 0;
  let hi = posMap.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (posMap[mid] < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo < posMap.length && posMap[lo] === pos ? lo : undefined;
}

/**
 * Every word of the document that may be judged, grouped by lower form in
 * the order of first occurrence. Runs are sought per text node, so a word
 * whose letters carry different marks is two runs; runs over an entity
 * mention are left out. With `within`, only the text nodes inside those
 * document ranges (whole blocks, in document order) are walked.
 */
export function spellOccurrences(
  doc: PMNode,
  posMap: readonly number[],
  excluded: readonly Range[],
  within?: readonly { from: number; to: number }[]
): Map<string, Occurrence[]> {
  const groups = new Map<string, Occurrence[]>();
  const visit = (node: PMNode, pos: number) => {
    if (!node.isText) return true;
    for (const run of wordRuns(node.text ?? '')) {
      const start = offsetOf(posMap, pos + run.start);
      if (start === undefined) continue;
      const end = start + (run.end - run.start);
      if (overlaps(start, end, excluded)) continue;
      const list = groups.get(run.lower);
      const occurrence = { lower: run.lower, word: run.word, start, end };
      if (list) list.push(occurrence);
      else groups.set(run.lower, [occurrence]);
    }
    return false;
  };
  if (within) for (const r of within) doc.nodesBetween(r.from, r.to, visit);
  else doc.descendants(visit);
  return groups;
}

export interface SpellMark {
  from: number;
  to: number;
  word: string;
}

/**
 * The document ranges of the occurrences to underline: those inside the
 * text, outside the excluded ranges, and not around the caret (both ends
 * included), so the word being typed is never marked.
 */
export function spellMarks(
  occurrences: readonly Occurrence[],
  textLength: number,
  posMap: readonly number[],
  excluded: readonly Range[],
  caret: number | null
): SpellMark[] {
  const out: SpellMark[] = [];
  for (const o of occurrences) {
    if (o.start >= textLength || overlaps(o.start, o.end, excluded)) continue;
    const from = posMap[o.start];
    const last = posMap[o.end - 1];
    if (from === undefined || last === undefined) continue;
    const to = last + 1;
    if (!(to > from)) continue;
    if (caret !== null && caret >= from && caret <= to) continue;
    out.push({ from, to, word: o.word });
  }
  return out;
}

// ---- the plugin of the marks -------------------------------------------------------------

/**
 * The marks shown, and the document ranges a later pass must look at again:
 * the places edited since the last pass and the words the caret spared.
 */
export interface SpellState {
  set: DecorationSet;
  pending: readonly { from: number; to: number }[];
}

export const spellCheckKey = new PluginKey<SpellState>('spellCheck');

export interface SpellSpec {
  spellError: true;
  word: string;
}

/** The decorations of a list of marks, those outside the document dropped. */
function spellDecorations(doc: PMNode, marks: readonly SpellMark[]): Decoration[] {
  const size = doc.content.size;
  return marks
    .filter((m) => m.from >= 0 && m.to <= size && m.to > m.from)
    .map((m) => Decoration.inline(m.from, m.to, { class: 'spell-error' }, { spellError: true, word: m.word } satisfies SpellSpec));
}

export function buildSpellSet(doc: PMNode, marks: readonly SpellMark[]): DecorationSet {
  return DecorationSet.create(doc, spellDecorations(doc, marks));
}

/** The ranges of the marks the caret spared, to be looked at again by the next pass. */
function sparedRanges(marks: readonly SpellMark[], caret: number | null): { from: number; to: number }[] {
  return caret === null ? [] : marks.filter((m) => caret >= m.from && caret <= m.to).map((m) => ({ from: m.from, to: m.to }));
}

/**
 * The transaction that installs a new set of marks, all others dropped; it
 * changes neither document nor history. The occurrences the caret spares are
 * left out and kept for the next pass.
 */
export function spellMarksTr(state: EditorState, marks: readonly SpellMark[], caret: number | null = null): Transaction {
  const shown = marks.filter((m) => caret === null || caret < m.from || caret > m.to);
  const next: SpellState = { set: buildSpellSet(state.doc, shown), pending: sparedRanges(marks, caret) };
  return state.tr.setMeta(spellCheckKey, next).setMeta('addToHistory', false);
}

/**
 * The transaction that replaces the marks inside some blocks only: the marks
 * elsewhere stay as they are, the pending ranges are those the caret spares.
 */
export function spellRegionTr(
  state: EditorState,
  blocks: readonly { from: number; to: number }[],
  marks: readonly SpellMark[],
  caret: number | null
): Transaction {
  const old = spellCheckKey.getState(state)?.set ?? DecorationSet.empty;
  const stale = blocks.flatMap((b) => old.find(b.from, b.to).filter((d) => d.from >= b.from && d.to <= b.to));
  const shown = marks.filter((m) => caret === null || caret < m.from || caret > m.to);
  const set = old.remove(stale).add(state.doc, spellDecorations(state.doc, shown));
  const next: SpellState = { set, pending: sparedRanges(marks, caret) };
  return state.tr.setMeta(spellCheckKey, next).setMeta('addToHistory', false);
}

/** The marks now shown. */
export function currentSpellMarks(state: EditorState): SpellMark[] {
  const set = spellCheckKey.getState(state)?.set;
  if (!set) return [];
  return set.find().map((d) => ({ from: d.from, to: d.to, word: (d.spec as SpellSpec).word }));
}

/** Whether a spell mark touches [from, to]. */
export function spellMarkTouching(state: EditorState, from: number, to: number): boolean {
  const set = spellCheckKey.getState(state)?.set;
  if (!set) return false;
  return set.find(from, to).some((d) => (d.spec as SpellSpec).spellError === true && d.from <= to && d.to >= from);
}

/** Pending ranges are merged and, past this many, kept as the one range that covers them. */
const PENDING_CAP = 64;

function mergeRanges(ranges: { from: number; to: number }[]): { from: number; to: number }[] {
  if (ranges.length < 2) return ranges;
  const sorted = [...ranges].sort((a, b) => a.from - b.from);
  const out = [{ ...sorted[0] }];
  for (const r of sorted.slice(1)) {
    const last = out[out.length - 1];
    if (r.from <= last.to) last.to = Math.max(last.to, r.to);
    else out.push({ ...r });
  }
  return out.length > PENDING_CAP ? [{ from: out[0].from, to: Math.max(...out.map((r) => r.to)) }] : out;
}

/**
 * The marks through an edit: they move with the text, those touching an
 * edited place go at once (the word there is no longer the one judged), and
 * the edited places wait for the next pass, which judges only their blocks.
 */
export function mapSpellState(value: SpellState, tr: Transaction): SpellState {
  const doc = tr.doc;
  const size = doc.content.size;
  const clamp = (n: number) => Math.max(0, Math.min(size, n));
  const edited: { from: number; to: number }[] = [];
  const maps = tr.mapping.maps;
  maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      edited.push({ from: clamp(rest.map(newStart, -1)), to: clamp(rest.map(newEnd, 1)) });
    });
  });
  const moved = value.pending.map((r) => ({ from: clamp(tr.mapping.map(r.from, -1)), to: clamp(tr.mapping.map(r.to, 1)) }));
  let set = value.set.map(tr.mapping, doc);
  const touched = edited.flatMap((r) => set.find(r.from, r.to).filter((d) => d.from <= r.to && d.to >= r.from));
  if (touched.length > 0) set = set.remove(touched);
  return { set, pending: mergeRanges([...moved, ...edited]) };
}

/**
 * The marks: a transaction carrying a new state replaces them, any other
 * change of the document moves them and drops those it touched, anything
 * else keeps them.
 */
export const SpellCheck = Extension.create({
  name: 'spellCheck',
  addProseMirrorPlugins() {
    return [
      new Plugin<SpellState>({
        key: spellCheckKey,
        state: {
          init: () => ({ set: DecorationSet.empty, pending: [] }),
          apply(tr, value) {
            const next = tr.getMeta(spellCheckKey) as SpellState | undefined;
            if (next) return next;
            return tr.docChanged ? mapSpellState(value, tr) : value;
          }
        },
        props: {
          decorations: (state) => spellCheckKey.getState(state)?.set
        }
      })
    ];
  }
});

/** The whole textblocks that touch the ranges or border them, in document order, without repeats. */
export function blocksAround(doc: PMNode, ranges: readonly { from: number; to: number }[]): { from: number; to: number }[] {
  const size = doc.content.size;
  const seen = new Set<number>();
  const out: { from: number; to: number }[] = [];
  for (const r of ranges) {
    // One position either side, so an edit at a block's edge (a split, a join) takes in the block beside it.
    const from = Math.max(0, Math.min(r.from, size) - 1);
    const to = Math.min(size, Math.max(r.to, r.from) + 1);
    doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true;
      if (!seen.has(pos)) {
        seen.add(pos);
        out.push({ from: pos, to: pos + node.nodeSize });
      }
      return false;
    });
  }
  return out.sort((a, b) => a.from - b.from);
}

// ---- the passes --------------------------------------------------------------------------

export interface SpellPassInput {
  text: string;
  posMap: number[];
  matches: readonly { start: unknown; end: unknown }[];
}

/** What a spell layer needs from its editor. */
export interface SpellHost {
  /** The back end's `check_spelling`: answers the misspelled words among `words`. */
  check(words: string[]): Promise<unknown>;
  state(): EditorState;
  /** Whether the editor still shows the document the pass was started for. */
  current(): boolean;
  /** Dispatches a transaction that only installs decorations. */
  decorate(tr: Transaction): void;
}

/**
 * The verdicts of one editor and its passes. Every emptying of the cache
 * starts a new epoch; a reply of an older epoch stores nothing, so a word
 * added to the dictionary while a check was on its way is not marked again.
 *
 * The first pass after the cache is emptied (a new chapter, a word added to
 * the dictionary or ignored, `clearSpellCache`) judges the whole chapter and
 * installs a new set of marks. Every later pass judges only the blocks
 * edited since, and those holding a word the caret spared, and replaces the
 * marks inside them; the marks elsewhere were moved along by the edits.
 */
export class SpellLayer {
  /** Lower form → misspelled. */
  private verdicts = new Map<string, boolean>();
  private epoch = 0;
  /** Whether a whole pass has been drawn since the cache was last emptied. */
  private whole = false;

  constructor(private readonly host: SpellHost) {}

  clear(): void {
    this.verdicts.clear();
    this.whole = false;
    this.epoch++;
  }

  /** Whether the cache holds a verdict about a lower form (for tests and the bench). */
  verdict(lower: string): boolean | undefined {
    return this.verdicts.get(lower);
  }

  // The script time of a pass, without the command, is timed as two
  // user-timing measures, so a trace or a benchmark can read it.
  async pass(input: SpellPassInput): Promise<void> {
    const begun = performance.now();
    const excluded = entityRanges(input.matches, input.text);
    const state = this.host.state();
    const whole = this.whole;
    const blocks = whole ? blocksAround(state.doc, spellCheckKey.getState(state)?.pending ?? []) : null;
    if (blocks && blocks.length === 0) return;
    const groups = spellOccurrences(state.doc, input.posMap, excluded, blocks ?? undefined);
    performance.measure?.('qwl:spell-runs', { start: begun, end: performance.now() });
    const unjudged = [...groups.keys()].filter((w) => !this.verdicts.has(w));
    if (unjudged.length > 0) {
      const epoch = this.epoch;
      let reply: unknown;
      try {
        reply = await this.host.check(unjudged);
      } catch (error) {
        // Nothing is drawn, so the same places are judged again by the next pass.
        console.error('[spell] error:', error);
        return;
      }
      if (epoch !== this.epoch) return;
      const wrong = new Set(Array.isArray(reply) ? reply.filter((w): w is string => typeof w === 'string').map((w) => w.toLowerCase()) : []);
      for (const w of unjudged) this.verdicts.set(w, wrong.has(w));
      // Drawn only over the very document the pass read: its positions hold for no other.
      if (!this.host.current() || this.host.state().doc !== state.doc) return;
    }
    const drawing = performance.now();
    const marked: Occurrence[] = [];
    for (const [lower, list] of groups) if (this.verdicts.get(lower)) marked.push(...list);
    const now = this.host.state();
    const { selection } = now;
    const caret = selection.empty ? selection.head : null;
    const marks = spellMarks(marked, input.text.length, input.posMap, excluded, null);
    this.host.decorate(blocks ? spellRegionTr(now, blocks, marks, caret) : spellMarksTr(now, marks, caret));
    this.whole = true;
    performance.measure?.('qwl:spell-marks', { start: drawing, end: performance.now() });
  }
}

// ---- the menu and the dialog -------------------------------------------------------------

const SENTENCE_END = /[.!?\n]/;

/**
 * The sentence around [start, end) of a text: back to just after the last
 * ".", "!", "?" or line break before it, on to the next one (included), trimmed.
 */
export function sentenceWindow(text: string, start: number, end: number): string {
  let a = Math.max(0, Math.min(start, text.length));
  let b = Math.max(a, Math.min(end, text.length));
  while (a > 0 && !SENTENCE_END.test(text[a - 1])) a--;
  while (b < text.length && !SENTENCE_END.test(text[b])) b++;
  if (b < text.length) b++;
  return text.slice(a, b).trim();
}

/** The sentence around a document range, read from 600 positions on either side. */
export function sentenceAround(doc: PMNode, from: number, to: number): string {
  const start = Math.max(0, from - 600);
  const end = Math.min(doc.content.size, to + 600);
  const text = doc.textBetween(start, end, ' ', ' ');
  return sentenceWindow(text, from - start, to - start);
}

export const MENU_MARGIN = 8;

/** Where a menu of size w × h opened at (x, y) goes, kept 8 px inside the window. */
export function placeMenu(x: number, y: number, w: number, h: number, winW: number, winH: number): { left: number; top: number } {
  let top = y;
  if (y + h > winH - MENU_MARGIN) {
    top = y - h;
    if (top < MENU_MARGIN) top = Math.max(MENU_MARGIN, winH - h - MENU_MARGIN);
  }
  let left = x;
  if (x + w > winW - MENU_MARGIN) left = Math.max(MENU_MARGIN, x - w);
  return { left, top };
}

export const SYNONYM_CAP = 50;

/** The synonyms that pass the filter, the first 50 of them unless all are asked for. */
export function visibleSynonyms(all: readonly string[], filter: string, showAll: boolean): { shown: string[]; passing: number } {
  const needle = filter.trim() === '' ? '' : filter.toLowerCase();
  const passing = needle === '' ? [...all] : all.filter((s) => s.toLowerCase().includes(needle));
  return { shown: showAll ? passing : passing.slice(0, SYNONYM_CAP), passing: passing.length };
}

/** The word whose synonyms the dialog lists, and the context sent with it (null for none). */
export function synonymLookup(subject: string, misspelled: boolean, suggestions: readonly string[], context: string): { word: string; context: string | null } {
  const word = misspelled && suggestions.length > 0 ? suggestions[0] : subject;
  const sameWord = word.toLowerCase() === subject.toLowerCase();
  return { word, context: sameWord && context.trim() !== '' ? context : null };
}
