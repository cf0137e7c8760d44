// The chapter editor's document schema, built from the editor toolkit's
// extensions the way the front end builds it: the standard kit (headings 1 to
// 4, no own undo history), text alignment on headings and paragraphs,
// superscript and subscript, a text-style mark with font size and family
// (read by the typesetting), the inline comment and state markers, the time
// break wrapper, and the tracked-change marks and block attribute.
import { getSchema, Node, Mark, Extension } from '@tiptap/core'
import StarterKit from '@tiptap/starter-kit'
import TextAlign from '@tiptap/extension-text-align'
import Superscript from '@tiptap/extension-superscript'
import Subscript from '@tiptap/extension-subscript'
import { TextStyle, FontSize, FontFamily } from '@tiptap/extension-text-style'

const changeAttributes = () => ({
  changeId: { default: null },
  authorId: { default: null },
  authorName: { default: null },
  authorColor: { default: null },
  timestamp: { default: null },
})

const Insertion = Mark.create({
  name: 'insertion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'ins[data-change-id]' }],
  renderHTML: ({ HTMLAttributes }) => ['ins', HTMLAttributes, 0],
})

const Deletion = Mark.create({
  name: 'deletion',
  inclusive: false,
  addAttributes: changeAttributes,
  parseHTML: () => [{ tag: 'del[data-change-id]' }],
  renderHTML: ({ HTMLAttributes }) => ['del', HTMLAttributes, 0],
})

// Several format changes may lie on the same text, so the mark does not
// exclude itself; the binding then stores it under a derived key.
const FormatChange = Mark.create({
  name: 'formatChange',
  inclusive: false,
  excludes: '',
  addAttributes: () => ({ ...changeAttributes(), formatAdded: { default: null }, formatRemoved: { default: null } }),
  parseHTML: () => [{ tag: 'span[data-format-change]' }],
  renderHTML: ({ HTMLAttributes }) => ['span', HTMLAttributes, 0],
})

export const TRACKED_BLOCK_TYPES = ['paragraph', 'heading', 'blockquote', 'codeBlock', 'listItem', 'bulletList', 'orderedList']

const TrackChanges = Extension.create({
  name: 'trackChanges',
  addGlobalAttributes: () => [{ types: TRACKED_BLOCK_TYPES, attributes: { dataTracked: { default: null } } }],
  addExtensions: () => [Insertion, Deletion, FormatChange],
})

const NoteMarker = Node.create({
  name: 'noteMarker',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: false,
  addAttributes: () => ({ commentId: { default: null }, highlightLen: { default: 0 } }),
  parseHTML: () => [{ tag: 'span[data-note-marker]' }],
  renderHTML: ({ HTMLAttributes }) => ['span', HTMLAttributes],
})

const StateMarker = Node.create({
  name: 'stateMarker',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  draggable: true,
  addAttributes: () => ({ stateId: { default: null }, stateType: { default: 'fact' } }),
  parseHTML: () => [{ tag: 'span[data-state-marker]' }],
  renderHTML: ({ HTMLAttributes }) => ['span', HTMLAttributes],
})

const TimeBreak = Node.create({
  name: 'timeBreak',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes: () => ({ label: { default: 'Time jump' } }),
  parseHTML: () => [{ tag: 'div[data-time-break]' }],
  renderHTML: ({ HTMLAttributes }) => ['div', HTMLAttributes, 0],
})

export const extensions = [
  StarterKit.configure({ heading: { levels: [1, 2, 3, 4] }, undoRedo: false }),
  TextAlign.configure({ types: ['heading', 'paragraph'] }),
  Superscript,
  Subscript,
  TextStyle,
  FontSize,
  FontFamily,
  NoteMarker,
  StateMarker,
  TimeBreak,
  TrackChanges,
]

export const schema = getSchema(extensions)
