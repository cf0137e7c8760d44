// Recording the writer's edits as tracked changes. Each function takes the
// editor state (and the author) and returns the transaction that records
// the edit, `CONSUME` when the key is taken without a change, or null when
// the edit is left to the editor. Inserted text carries an `insertion`
// mark, removed text stays in place under a `deletion` mark, and a split or
// a removed block boundary is noted in the block's `dataTracked` value.
import type { Mark, MarkType, Node as PMNode, ResolvedPos } from '@tiptap/pm/model';
import { PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { AddMarkStep, Mapping, RemoveMarkStep, canSplit, type Step, type StepMap } from '@tiptap/pm/transform';
import { ySyncPluginKey } from '@tiptap/y-tiptap';

import { firstGraphemeLength, lastGraphemeLength } from './graphemes';

export interface ChangeAuthor {
  id: string;
  name: string;
  color: string;
}

export interface ChangeAttributes {
  changeId: string;
  authorId: string;
  authorName: string;
  authorColor: string;
  timestamp: string;
}

export type TrackedBlockKind = 'paragraphInserted' | 'boundaryDeleted';

export const TRACKED_MARKS = ['insertion', 'deletion', 'formatChange'];

/** Marks every transaction of the extension, so that its own follow-up rule leaves them alone. */
export const trackChangesKey = new PluginKey('trackChanges');

/** Returned when a key is taken without changing anything. */
export const CONSUME = 'consume' as const;
export type Recorded = Transaction | typeof CONSUME | null;

// ---- change ids and attributes ----------------------------------------------------

let counter = 0;

/** "ch_", the milliseconds since 1970, "_", a per-page counter, "_", six random base-36 characters. */
export function newChangeId(now: number = Date.now(), random: number = Math.random()): string {
  counter += 1;
  const tail = Math.floor(random * 36 ** 6)
    .toString(36)
    .padStart(6, '0')
    .slice(-6);
  return `ch_${now}_${counter}_${tail}`;
}

export function changeAttributes(author: ChangeAuthor, changeId: string = newChangeId()): ChangeAttributes {
  return {
    changeId,
    authorId: author.id,
    authorName: author.name,
    authorColor: author.color,
    timestamp: new Date().toISOString()
  };
}

export function trackedBlockValue(author: ChangeAuthor, kind: TrackedBlockKind, changeId: string = newChangeId()) {
  return { ...changeAttributes(author, changeId), originalType: kind };
}

// ---- reading the document -------------------------------------------------------------

export const isTrackedMark = (mark: Mark) => TRACKED_MARKS.includes(mark.type.name);

export function ownInsertion(node: PMNode, author: ChangeAuthor): Mark | undefined {
  return node.marks.find((m) => m.type.name === 'insertion' && m.attrs.authorId === author.id);
}

export const isDeleted = (node: PMNode) => node.marks.some((m) => m.type.name === 'deletion');

/**
 * Inline content a deletion mark may lie on: text only. The shared document
 * keeps marks on text alone, so a mark on a line break or an anchor would
 * not be saved.
 */
export const isMarkable = (node: PMNode) => node.isText;

export interface Run {
  from: number;
  to: number;
  node: PMNode;
}

/** The inline nodes between two positions, each cut to the range. */
export function inlineRuns(doc: PMNode, from: number, to: number): Run[] {
  const runs: Run[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isInline) return true;
    const a = Math.max(pos, from);
    const b = Math.min(pos + node.nodeSize, to);
    if (b > a) runs.push({ from: a, to: b, node });
    return false;
  });
  return runs;
}

/** Whether a block can carry the `dataTracked` attribute. */
export const canTrackBlock = (node: PMNode) => node.isBlock && 'dataTracked' in node.attrs;

// ---- writing --------------------------------------------------------------------------

function mark(state: EditorState, name: 'insertion' | 'deletion', attrs: ChangeAttributes): Mark {
  return (state.schema.marks[name] as MarkType).create(attrs);
}

/**
 * Inserts text at a position with an insertion mark, keeping the ordinary
 * marks the text would take there (or the stored ones) but none of the
 * tracked ones. Returns the position after it.
 */
function insertTracked(tr: Transaction, pos: number, text: string, insertion: Mark, stored: readonly Mark[] | null): number {
  if (text === '') return pos;
  const $pos = tr.doc.resolve(pos);
  const base = stored ?? $pos.marks();
  // A block that takes no marks (a code block) takes the text unmarked.
  const marks = $pos.parent.type.allowedMarks(insertion.addToSet(base.filter((m) => !isTrackedMark(m))));
  tr.insert(pos, tr.doc.type.schema.text(text, marks));
  return pos + text.length;
}

/** Marks every inline run of the range that is not yet deleted (own insertions included). */
function markAllDeleted(tr: Transaction, from: number, to: number, deletion: Mark): void {
  for (const run of inlineRuns(tr.doc, from, to)) {
    if (!isDeleted(run.node) && isMarkable(run.node)) tr.addMark(run.from, run.to, deletion);
  }
}

/**
 * The deletion of a selection: own insertions are removed and every other
 * run not yet deleted gets `deletion`, last run first; without own
 * insertions every run not yet deleted gets it.
 */
function deleteSelectedRuns(tr: Transaction, from: number, to: number, deletion: Mark, author: ChangeAuthor): void {
  const runs = inlineRuns(tr.doc, from, to);
  if (!runs.some((r) => ownInsertion(r.node, author))) {
    markAllDeleted(tr, from, to, deletion);
    return;
  }
  for (let i = runs.length - 1; i >= 0; i--) {
    const run = runs[i];
    if (ownInsertion(run.node, author)) tr.delete(run.from, run.to);
    else if (!isDeleted(run.node) && isMarkable(run.node)) tr.addMark(run.from, run.to, deletion);
  }
}

function finish(tr: Transaction, caret: number): Transaction {
  const pos = Math.max(0, Math.min(caret, tr.doc.content.size));
  tr.setSelection(TextSelection.near(tr.doc.resolve(pos)));
  return tr.setMeta(trackChangesKey, 'record').scrollIntoView();
}

// ---- typed text --------------------------------------------------------------------------

/** Text typed (or pasted without line feeds) over the range from–to. */
export function recordTypedText(state: EditorState, from: number, to: number, typed: string, author: ChangeAuthor): Transaction {
  const text = typed.normalize('NFC');
  const tr = state.tr;
  if (from !== to) {
    const attrs = changeAttributes(author);
    markAllDeleted(tr, from, to, mark(state, 'deletion', attrs));
    return finish(tr, insertTracked(tr, to, text, mark(state, 'insertion', attrs), null));
  }
  // Continued typing stays one change: the insertion just before the caret is reused.
  const before = state.doc.resolve(from).nodeBefore;
  const reuse = before ? ownInsertion(before, author) : undefined;
  const insertion = reuse ?? mark(state, 'insertion', changeAttributes(author));
  return finish(tr, insertTracked(tr, from, text, insertion, state.storedMarks));
}

/**
 * Several ranges replaced by the same text in one transaction, as typing
 * over each would record it: each range is marked deleted and the text is
 * inserted after it, one change per range, so that each can be accepted or
 * rejected on its own. Ranges are in document order and do not overlap; the
 * caret ends after the last insertion.
 */
export function recordReplacements(state: EditorState, ranges: readonly (readonly [number, number])[], typed: string, author: ChangeAuthor): Transaction {
  const text = typed.normalize('NFC');
  const tr = state.tr;
  let caret = state.selection.to;
  for (const [a, b] of ranges) {
    const from = tr.mapping.map(a, 1);
    const to = tr.mapping.map(b, -1);
    if (to <= from) continue;
    const attrs = changeAttributes(author);
    markAllDeleted(tr, from, to, mark(state, 'deletion', attrs));
    caret = insertTracked(tr, to, text, mark(state, 'insertion', attrs), null);
  }
  return finish(tr, caret);
}

/** A typing helper's replacement in document positions. */
export interface Rewrite {
  from: number;
  to: number;
  text: string;
}

/**
 * Removes the writer's own inserted text in a range and marks the rest of it
 * deleted (text already deleted stays as it is), last run first.
 */
function replaceRuns(tr: Transaction, from: number, to: number, deletion: Mark, author: ChangeAuthor): void {
  const runs = inlineRuns(tr.doc, from, to);
  for (let i = runs.length - 1; i >= 0; i--) {
    const run = runs[i];
    if (ownInsertion(run.node, author)) tr.delete(run.from, run.to);
    else if (!isDeleted(run.node) && isMarkable(run.node)) tr.addMark(run.from, run.to, deletion);
  }
}

/**
 * Typing that a typing helper rewrote (a curly quote, an em dash, a capital
 * letter), given as replacements in document order that end at or before
 * the start of the selection; the last one stands for the typed text and
 * also replaces the selection (selFrom–selTo). Main text a replacement
 * takes stays in place under a deletion mark, with the new text inserted
 * after it; the writer's own inserted text is rewritten in place. All of it
 * is one change, which continues the writer's insertion just before the
 * caret when nothing is selected, so that typing on stays one change.
 */
export function recordRewrittenTyping(
  state: EditorState,
  rewrites: readonly Rewrite[],
  selFrom: number,
  selTo: number,
  author: ChangeAuthor
): Transaction {
  const tr = state.tr;
  const selection = selFrom !== selTo;
  const before = selection ? null : state.doc.resolve(selFrom).nodeBefore;
  const reuse = before ? ownInsertion(before, author) : undefined;
  const attrs = reuse ? (reuse.attrs as ChangeAttributes) : changeAttributes(author);
  const insertion = reuse ?? mark(state, 'insertion', attrs);
  const deletion = mark(state, 'deletion', attrs);
  let caret = selTo;
  let caretStep = 0;
  // From the last to the first, so that the positions of the earlier ones stay valid.
  for (let i = rewrites.length - 1; i >= 0; i--) {
    const r = rewrites[i];
    const typed = i === rewrites.length - 1;
    if (typed && selection) markAllDeleted(tr, selFrom, selTo, deletion);
    const end = typed ? selTo : r.to;
    replaceRuns(tr, tr.mapping.map(r.from, 1), tr.mapping.map(Math.min(r.to, end), -1), deletion, author);
    const at = tr.mapping.map(end, -1);
    const text = r.text.normalize('NFC');
    const after = insertTracked(tr, at, text, insertion, typed && !selection ? state.storedMarks : null);
    if (typed) {
      caret = after;
      caretStep = tr.steps.length;
    }
  }
  return finish(tr, tr.mapping.slice(caretStep).map(caret));
}

// ---- deleting ---------------------------------------------------------------------------

/** Backspace or Delete over a selection. */
export function recordSelectionDeletion(state: EditorState, author: ChangeAuthor): Transaction {
  const { from, to, $from, $to } = state.selection;
  // A selection that runs on past its first block also takes out the
  // boundaries before every further textblock in it.
  const boundaries: number[] = [];
  if ($from.parent.isTextblock && $to.parent.isTextblock && to > $from.end()) {
    state.doc.nodesBetween($from.end(), to, (node, pos) => {
      if (node.isTextblock && pos >= $from.end() && pos < to && canTrackBlock(node) && !node.attrs.dataTracked) boundaries.push(pos);
      return !node.isTextblock;
    });
  }
  const tr = state.tr;
  deleteSelectedRuns(tr, from, to, mark(state, 'deletion', changeAttributes(author)), author);
  for (const pos of boundaries) {
    tr.setNodeAttribute(tr.mapping.map(pos), 'dataTracked', trackedBlockValue(author, 'boundaryDeleted'));
  }
  return finish(tr, tr.mapping.map(from, -1));
}

/** Moves from a position over the adjacent deleted inline content of its block. */
function overDeletedRun(doc: PMNode, pos: number, dir: 'backward' | 'forward'): number {
  let at = pos;
  for (;;) {
    const $at = doc.resolve(at);
    const next = dir === 'backward' ? $at.nodeBefore : $at.nodeAfter;
    if (!next || !next.isInline || !isDeleted(next)) return at;
    at += dir === 'backward' ? -next.nodeSize : next.nodeSize;
  }
}

/** Deletes the range of one grapheme (Backspace backward, Delete forward). */
export function recordRangeDeletion(
  state: EditorState,
  from: number,
  to: number,
  dir: 'backward' | 'forward',
  author: ChangeAuthor
): Transaction {
  const tr = state.tr;
  const runs = inlineRuns(state.doc, from, to);
  if (runs.some((r) => ownInsertion(r.node, author))) {
    for (let i = runs.length - 1; i >= 0; i--) {
      const run = runs[i];
      if (ownInsertion(run.node, author)) tr.delete(run.from, run.to);
      else if (!isDeleted(run.node) && isMarkable(run.node)) {
        tr.addMark(run.from, run.to, mark(state, 'deletion', changeAttributes(author)));
      }
    }
    return finish(tr, from);
  }
  if (runs.some((r) => isDeleted(r.node))) {
    return finish(tr, overDeletedRun(state.doc, dir === 'backward' ? to : from, dir));
  }
  // A line break or an anchor cannot carry the mark: the caret moves over it.
  if (!runs.some((r) => isMarkable(r.node))) return finish(tr, dir === 'backward' ? from : to);
  const deletion = mark(state, 'deletion', changeAttributes(author));
  for (const run of runs) if (isMarkable(run.node)) tr.addMark(run.from, run.to, deletion);
  return finish(tr, from);
}

/** Whether nothing in the document comes before this textblock. */
function isFirstInDocument($pos: ResolvedPos): boolean {
  for (let d = 0; d < $pos.depth; d++) if ($pos.index(d) !== 0) return false;
  return true;
}

export const LEAF_CHAR = '\ufffc';

export function recordBackspace(state: EditorState, author: ChangeAuthor): Recorded {
  const sel = state.selection;
  if (!sel.empty) return recordSelectionDeletion(state, author);
  const $pos = sel.$from;
  if (!$pos.parent.isTextblock) return null;
  if ($pos.parentOffset === 0) {
    if (isFirstInDocument($pos)) return null;
    const block = $pos.parent;
    if (!canTrackBlock(block) || block.attrs.dataTracked) return CONSUME;
    const tr = state.tr.setNodeAttribute($pos.before(), 'dataTracked', trackedBlockValue(author, 'boundaryDeleted'));
    return tr.setMeta(trackChangesKey, 'record');
  }
  const before = $pos.parent.textBetween(0, $pos.parentOffset, undefined, LEAF_CHAR);
  const len = lastGraphemeLength(before);
  return recordRangeDeletion(state, $pos.pos - len, $pos.pos, 'backward', author);
}

/** The node that follows a textblock in document order at the nearest level that has one. */
function followingNode($pos: ResolvedPos): { node: PMNode; pos: number } | null {
  for (let d = $pos.depth; d > 0; d--) {
    const parent = $pos.node(d - 1);
    const index = $pos.index(d - 1);
    if (index + 1 < parent.childCount) return { node: parent.child(index + 1), pos: $pos.after(d) };
  }
  return null;
}

export function recordDelete(state: EditorState, author: ChangeAuthor): Recorded {
  const sel = state.selection;
  if (!sel.empty) return recordSelectionDeletion(state, author);
  const $pos = sel.$from;
  if (!$pos.parent.isTextblock) return null;
  if ($pos.parentOffset === $pos.parent.content.size) {
    const next = followingNode($pos);
    if (!next || !next.node.isBlock) return null;
    // A scene break or a time-break wrapper cannot note a removed boundary;
    // the key is taken so that it is not removed untracked either.
    if (!canTrackBlock(next.node) || next.node.attrs.dataTracked) return CONSUME;
    const tr = state.tr.setNodeAttribute(next.pos, 'dataTracked', trackedBlockValue(author, 'boundaryDeleted'));
    return tr.setMeta(trackChangesKey, 'record');
  }
  const after = $pos.parent.textBetween($pos.parentOffset, $pos.parent.content.size, undefined, LEAF_CHAR);
  const len = firstGraphemeLength(after);
  return recordRangeDeletion(state, $pos.pos, $pos.pos + len, 'forward', author);
}

// ---- splitting ---------------------------------------------------------------------------

export function recordEnter(state: EditorState, author: ChangeAuthor): Recorded {
  const sel = state.selection;
  const tr = state.tr;
  let pos = sel.from;
  const atStart = sel.empty && sel.$from.parent.isTextblock && sel.$from.parentOffset === 0;
  if (!sel.empty) {
    // One deletion mark for the whole selection, no boundaries marked.
    deleteSelectedRuns(tr, sel.from, sel.to, mark(state, 'deletion', changeAttributes(author)), author);
    pos = tr.mapping.map(sel.from, -1);
  }
  const $pos = tr.doc.resolve(pos);
  if (!$pos.parent.isTextblock || !canSplit(tr.doc, pos)) return null;
  tr.split(pos);
  if (atStart) {
    const blockPos = $pos.before();
    const block = tr.doc.nodeAt(blockPos)!;
    if (canTrackBlock(block) && !block.attrs.dataTracked) {
      tr.setNodeAttribute(blockPos, 'dataTracked', trackedBlockValue(author, 'paragraphInserted'));
    }
  } else {
    const second = tr.doc.nodeAt(pos + 1)!;
    if (canTrackBlock(second)) tr.setNodeAttribute(pos + 1, 'dataTracked', trackedBlockValue(author, 'paragraphInserted'));
  }
  return finish(tr, pos + 2);
}

// ---- pasting -----------------------------------------------------------------------------

/** Pasted text: without line feeds as typed text; with them, one block per further line. */
export function recordPaste(state: EditorState, pasted: string, author: ChangeAuthor): Transaction {
  const { from, to } = state.selection;
  const lines = pasted.normalize('NFC').replace(/\r\n?/g, '\n').split('\n');
  if (lines.length === 1) return recordTypedText(state, from, to, lines[0], author);
  const tr = state.tr;
  if (from !== to) markAllDeleted(tr, from, to, mark(state, 'deletion', changeAttributes(author)));
  let pos = insertTracked(tr, to, lines[0], mark(state, 'insertion', changeAttributes(author)), null);
  for (const line of lines.slice(1)) {
    if (!tr.doc.resolve(pos).parent.isTextblock || !canSplit(tr.doc, pos)) break;
    tr.split(pos);
    const block = tr.doc.nodeAt(pos + 1)!;
    if (canTrackBlock(block)) tr.setNodeAttribute(pos + 1, 'dataTracked', trackedBlockValue(author, 'paragraphInserted'));
    pos += 2;
    pos = insertTracked(tr, pos, line, mark(state, 'insertion', changeAttributes(author)), null);
  }
  return finish(tr, pos);
}

// ---- the follow-up rule --------------------------------------------------------------------

/** A transaction that mirrors the shared document into the editor. */
export function fromBinding(tr: Transaction): boolean {
  const meta = tr.getMeta(ySyncPluginKey) as { isChangeOrigin?: boolean } | undefined;
  return !!meta && meta.isChangeOrigin === true;
}

/**
 * What is appended to other transactions in suggest mode: a `formatChange`
 * over every step that added or removed an ordinary mark; otherwise, for
 * typing, pasting, dropping or composing that changed the document, an
 * insertion mark on every newly inserted run that has none.
 */
export function recordFollowUp(transactions: readonly Transaction[], state: EditorState, author: ChangeAuthor): Transaction | null {
  if (transactions.some((t) => t.getMeta(trackChangesKey) !== undefined || fromBinding(t))) return null;
  const steps: Step[] = [];
  const maps: StepMap[] = [];
  for (const t of transactions) {
    for (const step of t.steps) {
      steps.push(step);
      maps.push(step.getMap());
    }
  }
  const mapping = new Mapping(maps);
  const after = (k: number) => mapping.slice(k + 1);

  const formats: { from: number; to: number; added: string | null; removed: string | null }[] = [];
  steps.forEach((step, k) => {
    if ((step instanceof AddMarkStep || step instanceof RemoveMarkStep) && !isTrackedMark(step.mark)) {
      const rest = after(k);
      const from = rest.map(step.from, 1);
      const to = rest.map(step.to, -1);
      const name = step.mark.type.name;
      if (to > from) formats.push({ from, to, added: step instanceof AddMarkStep ? name : null, removed: step instanceof RemoveMarkStep ? name : null });
    }
  });
  const tr = state.tr;
  if (formats.length > 0) {
    const type = state.schema.marks.formatChange as MarkType;
    for (const f of formats) {
      const change = type.create({ ...changeAttributes(author), formatAdded: f.added, formatRemoved: f.removed });
      // On text only: the shared document keeps no marks on line breaks.
      for (const run of inlineRuns(tr.doc, f.from, f.to)) if (isMarkable(run.node)) tr.addMark(run.from, run.to, change);
    }
    return tr.setMeta(trackChangesKey, 'record');
  }

  const fromUser = transactions.some((t) => t.getMeta('uiEvent') !== undefined || t.getMeta('composition') !== undefined);
  if (!fromUser || !transactions.some((t) => t.docChanged)) return null;
  const ranges: [number, number][] = [];
  steps.forEach((step, k) => {
    const rest = after(k);
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      if (newEnd > newStart) ranges.push([rest.map(newStart, 1), rest.map(newEnd, -1)]);
    });
  });
  const size = state.doc.content.size;
  for (const [a, b] of ranges) {
    const from = Math.max(0, a);
    const to = Math.min(size, b);
    if (to <= from) continue;
    for (const run of inlineRuns(tr.doc, from, to)) {
      if (!run.node.isText) continue;
      if (run.node.marks.some((m) => m.type.name === 'insertion' || m.type.name === 'deletion')) continue;
      const before = tr.doc.resolve(run.from).nodeBefore;
      const reuse = before ? ownInsertion(before, author) : undefined;
      tr.addMark(run.from, run.to, reuse ?? mark(state, 'insertion', changeAttributes(author)));
    }
  }
  return tr.docChanged ? tr.setMeta(trackChangesKey, 'record') : null;
}
