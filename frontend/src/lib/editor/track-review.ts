// Accepting and rejecting tracked changes, and listing them. Every
// operation works on a transaction, reading the positions afresh from the
// transaction's document before each group of steps, so later steps never
// act on stale positions.
import type { Mark, MarkType, Node as PMNode } from '@tiptap/pm/model';
import { TextSelection, type Transaction } from '@tiptap/pm/state';
import { canJoin } from '@tiptap/pm/transform';

export type TrackedChangeType = 'insertion' | 'deletion' | 'formatChange' | 'nodeChange';

export interface TrackedChangeEntry {
  changeId: string;
  type: TrackedChangeType;
  authorId: string | null;
  authorName: string | null;
  authorColor: string | null;
  timestamp: string | null;
  from: number;
  to: number;
  text: string;
  formatAdded?: string | null;
  formatRemoved?: string | null;
}

interface MarkRange {
  from: number;
  to: number;
  mark: Mark;
}

interface TrackedBlock {
  pos: number;
  node: PMNode;
  value: Record<string, unknown>;
}

/** A block's `dataTracked` value when it is an object, else null. */
export function trackedValue(node: PMNode): Record<string, unknown> | null {
  const v = node.attrs.dataTracked as unknown;
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

const changeIdOf = (value: Record<string, unknown> | null | undefined): string | null =>
  value && typeof value.changeId === 'string' ? value.changeId : null;

/** Stretches of inline content that carry a mark of the type (one per mark instance), in document order. */
function markRanges(doc: PMNode, typeName: string, keep: (mark: Mark) => boolean = () => true): MarkRange[] {
  const out: MarkRange[] = [];
  const open: MarkRange[] = [];
  doc.descendants((node, pos) => {
    if (!node.isInline) return true;
    for (const mark of node.marks) {
      if (mark.type.name !== typeName || !keep(mark)) continue;
      const last = open.find((r) => r.to === pos && r.mark.eq(mark));
      if (last) last.to = pos + node.nodeSize;
      else {
        const range = { from: pos, to: pos + node.nodeSize, mark };
        out.push(range);
        open.push(range);
      }
    }
    return false;
  });
  return out;
}

function trackedBlocks(doc: PMNode, keep: (value: Record<string, unknown>) => boolean = () => true): TrackedBlock[] {
  const out: TrackedBlock[] = [];
  doc.descendants((node, pos) => {
    if (node.isInline) return false;
    const value = trackedValue(node);
    if (value && keep(value)) out.push({ pos, node, value });
    return true;
  });
  return out;
}

const byId = (id: string) => (m: Mark) => m.attrs.changeId === id;
const blockById = (id: string) => (v: Record<string, unknown>) => changeIdOf(v) === id;

/** Joins the block at `pos` with the block before it, where the two can be joined. */
function joinWithPrevious(tr: Transaction, pos: number): boolean {
  if (pos <= 0 || !canJoin(tr.doc, pos)) return false;
  // An empty block "fits" after a list or a quote, but that is no join of
  // two texts: only blocks of the same kind (text with text) are joined.
  const $pos = tr.doc.resolve(pos);
  if ($pos.nodeBefore?.isTextblock !== $pos.nodeAfter?.isTextblock) return false;
  try {
    tr.join(pos);
  } catch {
    return false;
  }
  return true;
}

/**
 * Undoes an inserted block: joined back into the block before it; where
 * that cannot be done and nothing but inserted text is left in it, the
 * empty block is taken out (unless its container would be left empty).
 */
function undoInsertedBlock(tr: Transaction, pos: number, onlyInserted: (node: PMNode) => boolean): void {
  const node = tr.doc.nodeAt(pos);
  if (!node) return;
  tr.setNodeAttribute(pos, 'dataTracked', null);
  if (joinWithPrevious(tr, pos)) return;
  // Line breaks typed into it are part of what was inserted; anchors of
  // comments and state markers are not, and keep the block.
  let empty = true;
  node.descendants((child) => {
    const lineBreak = child.isInline && child.isLeaf && !child.isText && !child.type.spec.atom;
    if (child.isInline && !lineBreak && !onlyInserted(child)) empty = false;
    return empty;
  });
  const $pos = tr.doc.resolve(pos);
  if (empty && $pos.parent.childCount > 1) tr.delete(pos, pos + node.nodeSize);
}

function deleteRanges(tr: Transaction, ranges: MarkRange[]): void {
  for (let i = ranges.length - 1; i >= 0; i--) tr.delete(ranges[i].from, ranges[i].to);
}

/** Reverses a format change on its text: the added format taken off, the removed one put back. */
function undoFormat(tr: Transaction, range: MarkRange): void {
  tr.removeMark(range.from, range.to, range.mark);
  const schema = tr.doc.type.schema;
  const added = range.mark.attrs.formatAdded;
  const removed = range.mark.attrs.formatRemoved;
  if (typeof added === 'string' && schema.marks[added]) tr.removeMark(range.from, range.to, schema.marks[added] as MarkType);
  if (typeof removed === 'string' && schema.marks[removed]) tr.addMark(range.from, range.to, (schema.marks[removed] as MarkType).create());
}

/** Applies one change for good; false when the document holds no change with that id. */
export function acceptChangeSteps(tr: Transaction, id: string): boolean {
  let found = false;
  const blocks = trackedBlocks(tr.doc, blockById(id));
  for (let i = blocks.length - 1; i >= 0; i--) {
    found = true;
    const { pos, value } = blocks[i];
    tr.setNodeAttribute(pos, 'dataTracked', null);
    if (value.originalType === 'boundaryDeleted') joinWithPrevious(tr, pos);
  }
  const insertions = markRanges(tr.doc, 'insertion', byId(id));
  const insertionType = tr.doc.type.schema.marks.insertion as MarkType;
  for (const r of insertions) tr.removeMark(r.from, r.to, insertionType);
  const formats = markRanges(tr.doc, 'formatChange', byId(id));
  for (const r of formats) tr.removeMark(r.from, r.to, r.mark);
  const deletions = markRanges(tr.doc, 'deletion', byId(id));
  deleteRanges(tr, deletions);
  return found || insertions.length > 0 || formats.length > 0 || deletions.length > 0;
}

/** Undoes one change; false when the document holds no change with that id. */
export function rejectChangeSteps(tr: Transaction, id: string): boolean {
  const schema = tr.doc.type.schema;
  const deletions = markRanges(tr.doc, 'deletion', byId(id));
  for (const r of deletions) tr.removeMark(r.from, r.to, schema.marks.deletion as MarkType);
  const blocks = trackedBlocks(tr.doc, blockById(id));
  const ownInserted = (node: PMNode) => node.marks.some((m) => m.type.name === 'insertion' && m.attrs.changeId === id);
  for (let i = blocks.length - 1; i >= 0; i--) restoreBlock(tr, blocks[i], ownInserted);
  const formats = markRanges(tr.doc, 'formatChange', byId(id));
  for (const r of formats) undoFormat(tr, r);
  const insertions = markRanges(tr.doc, 'insertion', byId(id));
  deleteRanges(tr, insertions);
  return deletions.length > 0 || blocks.length > 0 || formats.length > 0 || insertions.length > 0;
}

function restoreBlock(tr: Transaction, block: TrackedBlock, onlyInserted: (node: PMNode) => boolean): void {
  const { pos, value } = block;
  const kind = value.originalType;
  if (kind === 'paragraphInserted') return undoInsertedBlock(tr, pos, onlyInserted);
  if (kind !== 'boundaryDeleted' && typeof kind === 'string' && tr.doc.type.schema.nodes[kind]) {
    const attrs = value.originalAttrs && typeof value.originalAttrs === 'object' ? (value.originalAttrs as Record<string, unknown>) : {};
    try {
      tr.setNodeMarkup(pos, tr.doc.type.schema.nodes[kind], { ...attrs, dataTracked: null });
      return;
    } catch {
      // the earlier type no longer fits here; the change is only cleared
    }
  }
  tr.setNodeAttribute(pos, 'dataTracked', null);
}

function placeCaret(tr: Transaction, oldFrom: number): void {
  const last = tr.doc.content.size - 1;
  let pos = Math.min(oldFrom, last);
  if (pos < 1) pos = 1;
  pos = Math.min(pos, tr.doc.content.size);
  tr.setSelection(TextSelection.near(tr.doc.resolve(pos)));
}

/** Applies every tracked change; false when there was none. */
export function acceptAllSteps(tr: Transaction): boolean {
  const oldFrom = tr.selection.from;
  const schema = tr.doc.type.schema;
  const blocks = trackedBlocks(tr.doc);
  for (const b of blocks) tr.setNodeAttribute(b.pos, 'dataTracked', null);
  tr.removeMark(0, tr.doc.content.size, schema.marks.insertion as MarkType);
  tr.removeMark(0, tr.doc.content.size, schema.marks.formatChange as MarkType);
  const joins = blocks.filter((b) => b.value.originalType === 'boundaryDeleted');
  for (let i = joins.length - 1; i >= 0; i--) joinWithPrevious(tr, joins[i].pos);
  deleteRanges(tr, markRanges(tr.doc, 'deletion'));
  if (!tr.docChanged) return false;
  placeCaret(tr, oldFrom);
  return true;
}

/** Undoes every tracked change; false when there was none. */
export function rejectAllSteps(tr: Transaction): boolean {
  const oldFrom = tr.selection.from;
  const schema = tr.doc.type.schema;
  tr.removeMark(0, tr.doc.content.size, schema.marks.deletion as MarkType);
  const blocks = trackedBlocks(tr.doc);
  const inserted: TrackedBlock[] = [];
  for (const b of blocks) {
    if (b.value.originalType === 'paragraphInserted') inserted.push(b);
    else restoreBlock(tr, b, () => false);
  }
  for (const r of markRanges(tr.doc, 'formatChange')) undoFormat(tr, r);
  const anyInserted = (node: PMNode) => node.marks.some((m) => m.type.name === 'insertion');
  for (let i = inserted.length - 1; i >= 0; i--) undoInsertedBlock(tr, inserted[i].pos, anyInserted);
  deleteRanges(tr, markRanges(tr.doc, 'insertion'));
  if (!tr.docChanged) return false;
  placeCaret(tr, oldFrom);
  return true;
}

// ---- listing ------------------------------------------------------------------------------

function blockEntryType(kind: unknown): TrackedChangeType {
  if (kind === 'paragraphInserted') return 'insertion';
  if (kind === 'boundaryDeleted') return 'deletion';
  return 'nodeChange';
}

const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/**
 * Every tracked text run and tracked block as an entry, grouped by change id
 * (groups in order of first appearance, entries in document order).
 */
export function listTrackedChanges(doc: PMNode): TrackedChangeEntry[] {
  const entries: TrackedChangeEntry[] = [];
  const seen = new Set<string>();
  const open: { entry: TrackedChangeEntry; mark: Mark }[] = [];
  const add = (entry: TrackedChangeEntry) => {
    const key = `${entry.changeId}\u0000${entry.type}\u0000${entry.from}`;
    if (seen.has(key)) return false;
    seen.add(key);
    entries.push(entry);
    return true;
  };
  doc.descendants((node, pos) => {
    if (!node.isInline) {
      const value = trackedValue(node);
      const id = changeIdOf(value);
      if (value && id) {
        add({
          changeId: id,
          type: blockEntryType(value.originalType),
          authorId: str(value.authorId),
          authorName: str(value.authorName),
          authorColor: str(value.authorColor),
          timestamp: str(value.timestamp),
          from: pos,
          to: pos + node.nodeSize,
          text: node.textContent
        });
      }
      return true;
    }
    for (const mark of node.marks) {
      const type = mark.type.name;
      if (type !== 'insertion' && type !== 'deletion' && type !== 'formatChange') continue;
      const id = str(mark.attrs.changeId);
      if (!id) continue;
      const text = node.isText ? (node.text ?? '') : '';
      const continued = open.find((o) => o.entry.to === pos && o.mark.eq(mark));
      if (continued) {
        continued.entry.to = pos + node.nodeSize;
        continued.entry.text += text;
        continue;
      }
      const entry: TrackedChangeEntry = {
        changeId: id,
        type: type as TrackedChangeType,
        authorId: str(mark.attrs.authorId),
        authorName: str(mark.attrs.authorName),
        authorColor: str(mark.attrs.authorColor),
        timestamp: str(mark.attrs.timestamp),
        from: pos,
        to: pos + node.nodeSize,
        text
      };
      if (type === 'formatChange') {
        entry.formatAdded = str(mark.attrs.formatAdded);
        entry.formatRemoved = str(mark.attrs.formatRemoved);
      }
      if (add(entry)) open.push({ entry, mark });
    }
    return false;
  });
  // Grouped by change id, groups in order of first appearance.
  const order: string[] = [];
  const groups = new Map<string, TrackedChangeEntry[]>();
  for (const e of entries) {
    if (!groups.has(e.changeId)) {
      groups.set(e.changeId, []);
      order.push(e.changeId);
    }
    groups.get(e.changeId)!.push(e);
  }
  return order.flatMap((id) => groups.get(id)!);
}

/** The number of distinct change ids among tracked marks and tracked blocks. */
export function countTrackedChanges(doc: PMNode): number {
  const ids = new Set<string>();
  doc.descendants((node) => {
    if (!node.isInline) {
      const id = changeIdOf(trackedValue(node));
      if (id) ids.add(id);
      return true;
    }
    for (const mark of node.marks) {
      const type = mark.type.name;
      if ((type === 'insertion' || type === 'deletion' || type === 'formatChange') && typeof mark.attrs.changeId === 'string') {
        ids.add(mark.attrs.changeId);
      }
    }
    return false;
  });
  return ids.size;
}

/** Whether the document holds any tracked mark or tracked block at all. */
export function hasTrackedChanges(doc: PMNode): boolean {
  return countTrackedChanges(doc) > 0;
}
