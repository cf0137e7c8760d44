// The main text of a chapter document, for everything that exports it. A
// chapter written on an open branch holds tracked changes; an export gives
// the text as it stands before them, the same text the back end's reader and
// the word counts give: inserted text is left out, deleted text stays as
// ordinary text, format-change records are dropped, and a block a tracked
// split created gives its main text back to the block before it where the
// two can be joined (or goes when it holds nothing but inserted text).
// Works on the ProseMirror JSON that the Yjs binding reads from a document.

export interface PMMark {
  type: string;
  attrs?: Record<string, unknown>;
}

export interface PMJson {
  type: string;
  attrs?: Record<string, unknown>;
  content?: PMJson[];
  marks?: PMMark[];
  text?: string;
}

const isFormatChange = (type: string) => type.startsWith('formatChange');
const isInsertion = (m: PMMark) => m.type === 'insertion';

/** Whether a block's `dataTracked` value names it as inserted by a tracked split. */
export function isInsertedBlock(node: PMJson): boolean {
  const v = node.attrs?.dataTracked;
  if (v === undefined || v === null) return false;
  try {
    return (typeof v === 'string' ? v : JSON.stringify(v) ?? '').includes('paragraphInserted');
  } catch {
    return false;
  }
}

// The node with inserted text taken out and the marks of deletions and
// format changes taken off; null for a text node that was all inserted.
function mainNode(node: PMJson): PMJson | null {
  if (node.type === 'text') {
    const marks = node.marks ?? [];
    if (marks.some(isInsertion)) return null;
    const kept = marks.filter((m) => m.type !== 'deletion' && !isFormatChange(m.type));
    const out: PMJson = { type: 'text', text: node.text };
    if (kept.length > 0) out.marks = kept;
    return out;
  }
  if (!node.content) return node;
  const content: PMJson[] = [];
  for (const child of node.content) {
    const c = mainNode(child);
    if (c) content.push(c);
  }
  return { ...node, content };
}

// Whether a text run has no formatting left once rejecting its changes
// took off deletion marks and undid format changes.
function plainAfterReject(marks: PMMark[]): boolean {
  const undone: string[] = [];
  for (const m of marks) {
    if (!isFormatChange(m.type) || !m.attrs) continue;
    const { formatAdded, formatRemoved } = m.attrs;
    if (typeof formatRemoved === 'string' && formatRemoved !== '') return false;
    if (typeof formatAdded === 'string') undone.push(formatAdded);
  }
  return marks.every((m) => m.type === 'deletion' || isFormatChange(m.type) || undone.includes(m.type));
}

// Nodes that hold no content of their own.
const STRUCTURE = new Set([
  'hardBreak',
  'horizontalRule',
  'paragraph',
  'heading',
  'codeBlock',
  'blockquote',
  'listItem',
  'bulletList',
  'orderedList',
  'timeBreak'
]);

interface TopBlock {
  node: PMJson;
  inserted: boolean;
  /** Only unformatted text and line breaks. */
  plain: boolean;
  /** Nothing but inserted text and line breaks. */
  onlyInserted: boolean;
  /** Its main text as a code block takes it: line breaks as line feeds. */
  codeText: string;
}

function scanBlock(node: PMJson, block: TopBlock): void {
  for (const child of node.content ?? []) {
    if (child.type === 'text') {
      const marks = child.marks ?? [];
      if (!marks.some(isInsertion)) {
        block.onlyInserted = false;
        block.codeText += child.text ?? '';
      }
      if (!plainAfterReject(marks)) block.plain = false;
      continue;
    }
    if (!STRUCTURE.has(child.type)) block.onlyInserted = false;
    if (child.type === 'hardBreak') block.codeText += '\n';
    else block.plain = false;
    scanBlock(child, block);
  }
}

const isList = (n: string) => n === 'bulletList' || n === 'orderedList';
const isTextBlock = (n: string) => n === 'paragraph' || n === 'heading' || n === 'codeBlock';

// Whether rejecting the split joins `after` onto the end of `before`.
function joins(before: TopBlock, after: TopBlock): boolean {
  const a = after.node.type;
  const b = before.node.type;
  if (isTextBlock(a)) return isTextBlock(b) && (b !== 'codeBlock' || after.plain);
  if (isList(a)) return isList(b);
  if (a === 'blockquote') return b === 'blockquote' || b === 'timeBreak';
  return false;
}

function joinContent(before: TopBlock, after: TopBlock): void {
  let added = after.node.content ?? [];
  if (before.node.type === 'codeBlock') {
    added = after.codeText === '' ? [] : [{ type: 'text', text: after.codeText }];
  } else if (after.node.type === 'codeBlock') {
    added = added
      .map((n) => (n.type === 'text' ? { ...n, text: (n.text ?? '').replace(/\n/g, '') } : n))
      .filter((n) => n.type !== 'text' || n.text !== '');
  }
  before.node = { ...before.node, content: [...(before.node.content ?? []), ...added] };
  before.codeText += after.codeText;
  before.plain = before.plain && after.plain;
  before.onlyInserted = before.onlyInserted && after.onlyInserted;
}

/** The document's main text as a new ProseMirror JSON document; the input is not changed. */
export function mainTextDoc(doc: PMJson): PMJson {
  const blocks: TopBlock[] = [];
  for (const child of doc.content ?? []) {
    const block: TopBlock = { node: child, inserted: isInsertedBlock(child), plain: true, onlyInserted: true, codeText: '' };
    if (block.inserted) scanBlock(child, block);
    const main = mainNode(child);
    if (!main) continue;
    block.node = main;
    blocks.push(block);
  }
  // Last first, as rejecting the splits one by one would.
  for (let i = blocks.length - 1; i >= 0; i--) {
    if (!blocks[i].inserted) continue;
    if (i > 0 && joins(blocks[i - 1], blocks[i])) {
      joinContent(blocks[i - 1], blocks[i]);
      blocks.splice(i, 1);
    } else if (blocks[i].onlyInserted && blocks.length > 1) {
      blocks.splice(i, 1);
    } else {
      blocks[i].inserted = false;
    }
  }
  return { ...doc, content: blocks.map((b) => b.node) };
}
