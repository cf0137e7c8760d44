// A headless stand-in for the chapter editor: random ProseMirror edits over the
// schema, each written into the Yjs document through the real binding's
// reconciliation (the same call its sync plugin makes after every editor
// transaction), so the documents carry the histories the editor writes.
import * as Y from 'yjs'
import { Transform } from 'prosemirror-transform'
import { Fragment, Slice } from 'prosemirror-model'
import * as yTiptap from '@tiptap/y-tiptap'
import * as yProsemirror from 'y-prosemirror'
import { schema, TRACKED_BLOCK_TYPES } from './schema.mjs'

// ---- random numbers ------------------------------------------------------------------------

export function rng (seed) {
  let a = seed >>> 0
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  const r = {
    next,
    int: n => Math.floor(next() * n),
    range: (a, b) => a + Math.floor(next() * (b - a + 1)),
    pick: arr => arr[Math.floor(next() * arr.length)],
    chance: p => next() < p,
    client: () => 1 + Math.floor(next() * 4294967295),
  }
  return r
}

// ---- text ------------------------------------------------------------------------------------------

const WORDS = [
  'the', 'night', 'was', 'cold', 'and', 'she', 'walked', 'home', 'alone', 'through', 'rain', 'letters',
  "don't", "wasn't", "'tis", 'well-known', 'rock-\'n\'-roll', 'a--b', 'x_y', '3.14', '1984', 'ångström',
  'naïve', 'café', 'cafe\u0301', 'Zürich', 'straße', 'Ωμέγα', 'Москва', '東京', '日本語', 'مرحبا', '١٢٣',
  'שלום', 'हिन्दी', '½', 'Ⅻ', '😀', '👩‍👩‍👧', '🇩🇪', '𝒜𝒷𝒸', '𐐷', 'it’s', 'word—word', '“quoted”', '…',
  'tab\there', '—', '-', "'", '’', 'e-mail', 'co-op', 'well,', 'then.', 'Why?', 'No!', '(aside)', '[sic]',
]

export function randomWords (r, n) {
  const out = []
  for (let i = 0; i < n; i++) out.push(r.pick(WORDS))
  return out.join(r.chance(0.05) ? '  ' : ' ')
}

// Prose for the benchmark corpus: plain words with sentence punctuation.
const PROSE = ('the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out do up about into its than some time only down over before any little made our like other then upon see man'.split(' '))
export function prose (r, n) {
  const out = []
  for (let i = 0; i < n; i++) {
    let w = r.pick(PROSE)
    if (i === 0 || out[out.length - 1].endsWith('.')) w = w[0].toUpperCase() + w.slice(1)
    if (r.chance(0.08)) w += '.'
    else if (r.chance(0.06)) w += ','
    out.push(w)
  }
  return out.join(' ')
}

// ---- marks and attributes --------------------------------------------------------------------------

let changeCounter = 0
export function changeAttrs (r) {
  changeCounter++
  return {
    changeId: `ch_${1700000000000 + r.int(1e9)}_${changeCounter}_${r.int(36 ** 6).toString(36)}`,
    authorId: r.pick(['author', 'anonymous']),
    authorName: r.pick(['You', 'Anonymous']),
    authorColor: r.pick(['#367d2b', '#6b7280']),
    timestamp: new Date(1700000000000 + r.int(1e10)).toISOString(),
  }
}

const PLAIN_MARKS = ['bold', 'italic', 'underline', 'strike', 'code', 'superscript', 'subscript']

export function randomMark (r) {
  const k = r.int(10)
  if (k < 6) return schema.marks[r.pick(PLAIN_MARKS)].create()
  if (k === 6) return schema.marks.link.create({ href: 'https://example.org/' + r.int(100), title: r.chance(0.5) ? 'note' : null })
  if (k === 7) {
    return schema.marks.textStyle.create({
      fontSize: r.pick(['12pt', '14px', '1.2em', null]),
      fontFamily: r.pick(['Liberation Serif', 'Georgia, serif', null]),
    })
  }
  if (k === 8) return schema.marks.deletion.create(changeAttrs(r))
  return schema.marks.formatChange.create({ ...changeAttrs(r), formatAdded: r.pick(['bold', 'italic', null]), formatRemoved: r.pick(['underline', null]) })
}

function trackedValue (r) {
  const t = r.int(4)
  if (t === 0) return { ...changeAttrs(r), originalType: 'paragraphInserted' }
  if (t === 1) return { ...changeAttrs(r), originalType: 'boundaryDeleted' }
  if (t === 2) return { ...changeAttrs(r), originalType: 'heading', originalAttrs: { level: 2 } }
  return null
}

// ---- blocks ------------------------------------------------------------------------------------------

function textNode (r, words) {
  const marks = r.chance(0.3) ? [randomMark(r)] : []
  try {
    return schema.text(randomWords(r, words), marks)
  } catch (e) {
    return schema.text(randomWords(r, words))
  }
}

function inlineContent (r) {
  const parts = []
  const n = r.range(0, 3)
  for (let i = 0; i < n; i++) {
    parts.push(textNode(r, r.range(1, 6)))
    if (r.chance(0.15)) parts.push(schema.nodes.hardBreak.create())
  }
  return parts
}

function paragraph (r, attrs = {}) {
  return schema.nodes.paragraph.create(attrs, inlineContent(r))
}

function listNode (r, depth) {
  const type = r.chance(0.5) ? schema.nodes.bulletList : schema.nodes.orderedList
  const items = []
  const n = r.range(1, 3)
  for (let i = 0; i < n; i++) {
    const content = [paragraph(r)]
    if (r.chance(0.3)) content.push(paragraph(r))
    if (depth < 2 && r.chance(0.25)) content.push(listNode(r, depth + 1))
    items.push(schema.nodes.listItem.create(r.chance(0.1) ? { dataTracked: trackedValue(r) } : {}, content))
  }
  const attrs = type === schema.nodes.orderedList && r.chance(0.3) ? { start: r.range(2, 9) } : {}
  return type.create(attrs, items)
}

export function randomBlock (r, depth = 0) {
  const k = r.int(12)
  if (k < 4) return paragraph(r, r.chance(0.3) ? { textAlign: r.pick(['left', 'center', 'right', 'justify']) } : {})
  if (k === 4) return schema.nodes.heading.create({ level: r.range(1, 4), textAlign: r.chance(0.3) ? 'center' : null }, inlineContent(r))
  if (k === 5) return schema.nodes.horizontalRule.create()
  if (k === 6) return schema.nodes.codeBlock.create({ language: r.chance(0.5) ? 'js' : null }, r.chance(0.8) ? [schema.text(randomWords(r, 3))] : [])
  if (k === 7 && depth < 2) return schema.nodes.blockquote.create(null, [paragraph(r), ...(r.chance(0.5) ? [randomBlock(r, depth + 1)] : [])])
  if (k === 8 && depth < 2) return listNode(r, depth)
  if (k === 9 && depth === 0) return schema.nodes.timeBreak.create(r.chance(0.5) ? { label: 'Three days later' } : {}, [paragraph(r), ...(r.chance(0.5) ? [randomBlock(r, depth + 1)] : [])])
  if (k === 10) return paragraph(r, { dataTracked: trackedValue(r) })
  return paragraph(r)
}

// ---- edits -------------------------------------------------------------------------------------------

function textblocks (doc) {
  const out = []
  doc.descendants((node, pos) => {
    if (node.isTextblock) out.push({ node, pos })
  })
  return out
}

function blocksWithAttrs (doc) {
  const out = []
  doc.descendants((node, pos) => {
    if (TRACKED_BLOCK_TYPES.includes(node.type.name) || node.type.name === 'timeBreak') out.push({ node, pos })
  })
  return out
}

function posIn (r, tb) {
  return tb.pos + 1 + r.int(tb.node.content.size + 1)
}

// One random edit; returns the new document or null when it did not apply.
export function randomEdit (doc, r) {
  const tr = new Transform(doc)
  const tbs = textblocks(doc)
  const k = r.int(100)
  try {
    if (k < 30 && tbs.length) {
      // Typing: the marks at the place, sometimes a tracked insertion.
      const tb = r.pick(tbs)
      const pos = posIn(r, tb)
      let marks = doc.resolve(pos).marks()
      if (r.chance(0.15)) marks = [schema.marks.insertion.create(changeAttrs(r))]
      else if (r.chance(0.15)) marks = [randomMark(r)]
      tr.replaceWith(pos, pos, schema.text(randomWords(r, r.range(1, 8)), marks))
    } else if (k < 45 && tbs.length) {
      const tb = r.pick(tbs)
      if (r.chance(0.85) || tbs.length < 2) {
        const a = posIn(r, tb)
        const b = posIn(r, tb)
        if (a === b) return null
        tr.delete(Math.min(a, b), Math.max(a, b))
      } else {
        const other = r.pick(tbs)
        const a = posIn(r, tb)
        const b = posIn(r, other)
        if (a === b) return null
        tr.delete(Math.min(a, b), Math.max(a, b))
      }
    } else if (k < 60 && tbs.length) {
      const tb = r.pick(tbs)
      const a = posIn(r, tb)
      const b = posIn(r, tb)
      if (a === b) return null
      const from = Math.min(a, b)
      const to = Math.max(a, b)
      if (r.chance(0.6)) tr.addMark(from, to, randomMark(r))
      else tr.removeMark(from, to, r.chance(0.5) ? schema.marks[r.pick(PLAIN_MARKS)] : undefined)
    } else if (k < 68 && tbs.length) {
      // Enter: sometimes as the tracked split that marks the new block.
      const tb = r.pick(tbs)
      const pos = posIn(r, tb)
      if (r.chance(0.35) && tb.node.type.name === 'paragraph') {
        tr.split(pos, 1, [{ type: schema.nodes.paragraph, attrs: { dataTracked: { ...changeAttrs(r), originalType: 'paragraphInserted' } } }])
      } else {
        tr.split(pos)
      }
    } else if (k < 78) {
      // A new block between top-level blocks (or inside a container).
      const positions = [0]
      doc.forEach((node, offset) => positions.push(offset + node.nodeSize))
      doc.descendants((node, pos) => {
        if (node.type.name === 'blockquote' || node.type.name === 'timeBreak') positions.push(pos + 1)
      })
      tr.insert(r.pick(positions), randomBlock(r))
    } else if (k < 82) {
      if (doc.childCount < 2) return null
      const i = r.int(doc.childCount)
      let pos = 0
      for (let j = 0; j < i; j++) pos += doc.child(j).nodeSize
      tr.delete(pos, pos + doc.child(i).nodeSize)
    } else if (k < 88) {
      const bs = blocksWithAttrs(doc)
      if (!bs.length) return null
      const b = r.pick(bs)
      const attrs = { ...b.node.attrs }
      const name = b.node.type.name
      if ((name === 'paragraph' || name === 'heading') && r.chance(0.4)) attrs.textAlign = r.pick(['left', 'center', 'right', 'justify', null])
      else if (name === 'heading' && r.chance(0.3)) attrs.level = r.range(1, 4)
      else if (name === 'orderedList' && r.chance(0.3)) attrs.start = r.range(1, 20)
      else if (name === 'timeBreak') attrs.label = r.pick(['Time jump', 'Later', 'Meanwhile'])
      else if ('dataTracked' in attrs) attrs.dataTracked = trackedValue(r)
      tr.setNodeMarkup(b.pos, null, attrs)
    } else if (k < 94 && tbs.length) {
      const tb = r.pick(tbs)
      const pos = posIn(r, tb)
      const kind = r.int(3)
      const node = kind === 0
        ? schema.nodes.hardBreak.create()
        : kind === 1
          ? schema.nodes.noteMarker.create({ commentId: r.range(1, 500), highlightLen: r.range(0, 40) })
          : schema.nodes.stateMarker.create({ stateId: r.range(1, 500) })
      tr.insert(pos, node)
    } else if (k < 97) {
      // Wrap a top-level paragraph in a list, a quotation or a time break.
      const candidates = []
      doc.forEach((node, offset) => { if (node.type.name === 'paragraph') candidates.push({ node, offset }) })
      if (!candidates.length) return null
      const c = r.pick(candidates)
      const w = r.int(3)
      const wrapped = w === 0
        ? schema.nodes.bulletList.create(null, [schema.nodes.listItem.create(null, [c.node])])
        : w === 1
          ? schema.nodes.blockquote.create(null, [c.node])
          : schema.nodes.timeBreak.create(null, [c.node])
      tr.replaceWith(c.offset, c.offset + c.node.nodeSize, wrapped)
    } else if (k < 99 && tbs.length) {
      const tb = r.pick(tbs)
      const type = r.chance(0.5) ? schema.nodes.heading : schema.nodes.paragraph
      tr.setBlockType(tb.pos + 1, tb.pos + 1, type, type === schema.nodes.heading ? { level: r.range(1, 4) } : {})
    } else {
      if (doc.childCount < 2) return null
      let pos = 0
      const i = 1 + r.int(doc.childCount - 1)
      for (let j = 0; j < i; j++) pos += doc.child(j).nodeSize
      tr.join(pos)
    }
    if (!tr.docChanged) return null
    tr.doc.check()
    return tr.doc
  } catch (e) {
    return null
  }
}

// ---- sessions ----------------------------------------------------------------------------------------

export const emptyDoc = () => schema.nodes.doc.create(null, [schema.nodes.paragraph.create()])

// The editor toolkit's collaboration extension binds through '@tiptap/y-tiptap';
// 'y-prosemirror' is the binding it derives from. Both write the same shape.
export const BINDINGS = { 'y-tiptap': yTiptap, 'y-prosemirror': yProsemirror }

// One editing session: a new client loads the state, edits, and saves.
export class Session {
  constructor (state, client, { gc = true, binding = 'y-tiptap' } = {}) {
    this.binding = BINDINGS[binding]
    this.ydoc = new Y.Doc({ gc })
    this.ydoc.clientID = client
    this.updates = []
    this.ydoc.on('update', u => this.updates.push(u))
    if (state && state.length) Y.applyUpdate(this.ydoc, state)
    this.fragment = this.ydoc.getXmlFragment('prosemirror')
    this.reload()
    if (this.fragment.length === 0) this.write(emptyDoc())
  }

  // Reads the editor document from the Yjs document, as the binding does
  // after a remote change.
  reload () {
    const { doc, meta } = this.binding.initProseMirrorDoc(this.fragment, schema)
    this.doc = doc
    this.meta = meta
  }

  write (doc) {
    this.ydoc.transact(() => {
      this.binding.updateYFragment(this.ydoc, this.fragment, doc, this.meta)
    }, this.binding.ySyncPluginKey)
    this.doc = doc
  }

  edit (r, n = 1) {
    for (let i = 0; i < n; i++) {
      const next = randomEdit(this.doc, r)
      if (next) this.write(next)
    }
  }

  state () {
    return Y.encodeStateAsUpdate(this.ydoc)
  }
}

// Exchanges what each of two sessions lacks.
export function sync (a, b) {
  const ua = Y.encodeStateAsUpdate(a.ydoc, Y.encodeStateVector(b.ydoc))
  const ub = Y.encodeStateAsUpdate(b.ydoc, Y.encodeStateVector(a.ydoc))
  Y.applyUpdate(b.ydoc, ua)
  Y.applyUpdate(a.ydoc, ub)
  a.reload()
  b.reload()
}

export { Fragment, Slice }
