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
import { scalarIndexer } from './mentions';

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

/** The runs of one text node's text that are ever sent: two units or more, bare form too. */
export function wordRuns(text: string): WordRun[] {
  const out: WordRun[] = [];
  RUNS.lastIndex = 0;
  for (let m = RUNS.exec(text); m !== null; m = RUNS.exec(text)) {
    const run = m[0];
    if (run.length < 2) continue;
    const word = bareForm(run);
    if (word.length < 2) continue;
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
 * Every word of the document that may be judged, grouped by lower form in
 * the order of first occurrence. Runs are sought per text node, so a word
 * whose letters carry different marks is two runs; runs over an entity
 * mention are left out.
 */
export function spellOccurrences(doc: PMNode, posMap: readonly number[], excluded: readonly Range[]): Map<string, Occurrence[]> {
  const firstOffset = new Map<number, number>();
  for (let i = 0; i < posMap.length; i++) if (!firstOffset.has(posMap[i])) firstOffset.set(posMap[i], i);
  const groups = new Map<string, Occurrence[]>();
  doc.descendants((node, pos) => {
    if (!node.isText) return true;
    for (const run of wordRuns(node.text ?? '')) {
      const start = firstOffset.get(pos + run.start);
      if (start === undefined) continue;
      const end = start + (run.end - run.start);
      if (overlaps(start, end, excluded)) continue;
      const list = groups.get(run.lower);
      const occurrence = { lower: run.lower, word: run.word, start, end };
      if (list) list.push(occurrence);
      else groups.set(run.lower, [occurrence]);
    }
    return false;
  });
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

export const spellCheckKey = new PluginKey<DecorationSet>('spellCheck');

export interface SpellSpec {
  spellError: true;
  word: string;
}

export function buildSpellSet(doc: PMNode, marks: readonly SpellMark[]): DecorationSet {
  const size = doc.content.size;
  const decorations = marks
    .filter((m) => m.from >= 0 && m.to <= size && m.to > m.from)
    .map((m) => Decoration.inline(m.from, m.to, { class: 'spell-error' }, { spellError: true, word: m.word } satisfies SpellSpec));
  return DecorationSet.create(doc, decorations);
}

/** The transaction that installs a new set of marks; it changes neither document nor history. */
export function spellMarksTr(state: EditorState, marks: readonly SpellMark[]): Transaction {
  return state.tr.setMeta(spellCheckKey, buildSpellSet(state.doc, marks)).setMeta('addToHistory', false);
}

/** The marks now shown. */
export function currentSpellMarks(state: EditorState): SpellMark[] {
  const set = spellCheckKey.getState(state);
  if (!set) return [];
  return set.find().map((d) => ({ from: d.from, to: d.to, word: (d.spec as SpellSpec).word }));
}

/** Whether a spell mark touches [from, to]. */
export function spellMarkTouching(state: EditorState, from: number, to: number): boolean {
  const set = spellCheckKey.getState(state);
  if (!set) return false;
  return set.find(from, to).some((d) => (d.spec as SpellSpec).spellError === true && d.from <= to && d.to >= from);
}

/**
 * The marks: a transaction carrying a new set replaces them, any other
 * change of the document removes them all, anything else keeps them.
 */
export const SpellCheck = Extension.create({
  name: 'spellCheck',
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: spellCheckKey,
        state: {
          init: () => DecorationSet.empty,
          apply(tr, set) {
            const next = tr.getMeta(spellCheckKey) as DecorationSet | undefined;
            if (next) return next;
            return tr.docChanged ? DecorationSet.empty : set;
          }
        },
        props: {
          decorations: (state) => spellCheckKey.getState(state)
        }
      })
    ];
  }
});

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
  doc(): PMNode;
  /** Whether the editor still shows the document the pass was started for. */
  current(): boolean;
  draw(occurrences: readonly Occurrence[], input: SpellPassInput, excluded: readonly Range[]): void;
}

/**
 * The verdicts of one editor and its passes. Every emptying of the cache
 * starts a new epoch; a reply of an older epoch stores nothing, so a word
 * added to the dictionary while a check was on its way is not marked again.
 */
export class SpellLayer {
  /** Lower form → misspelled. */
  private verdicts = new Map<string, boolean>();
  private epoch = 0;
  private lastChecked: string | null = null;
  private marked: Occurrence[] = [];

  constructor(private readonly host: SpellHost) {}

  clear(): void {
    this.verdicts.clear();
    this.lastChecked = null;
    this.marked = [];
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
    if (input.text === this.lastChecked) {
      if (this.marked.length > 0) this.host.draw(this.marked, input, excluded);
      performance.measure?.('qwl:spell-marks', { start: begun, end: performance.now() });
      return;
    }
    const groups = spellOccurrences(this.host.doc(), input.posMap, excluded);
    performance.measure?.('qwl:spell-runs', { start: begun, end: performance.now() });
    const unjudged = [...groups.keys()].filter((w) => !this.verdicts.has(w));
    if (unjudged.length > 0) {
      const epoch = this.epoch;
      let reply: unknown;
      try {
        reply = await this.host.check(unjudged);
      } catch (error) {
        // The text stays unchecked, so the next pass asks again.
        console.error('[spell] error:', error);
        return;
      }
      if (epoch !== this.epoch) return;
      const wrong = new Set(Array.isArray(reply) ? reply.filter((w): w is string => typeof w === 'string').map((w) => w.toLowerCase()) : []);
      for (const w of unjudged) this.verdicts.set(w, wrong.has(w));
      if (!this.host.current()) return;
    }
    const drawing = performance.now();
    this.lastChecked = input.text;
    this.marked = [];
    for (const [lower, list] of groups) if (this.verdicts.get(lower)) this.marked.push(...list);
    this.host.draw(this.marked, input, excluded);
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
