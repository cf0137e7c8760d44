// The back end's reading rules, written a second time in JavaScript over the
// real `yjs` document: chapter plain text, the word rule, and the blocks for
// typesetting and for the manuscript PDF. Also the canonical dump of a
// document's shared types that the C++ check compares against.
import * as Y from 'yjs'

export const ROOT = 'prosemirror'

// ---- text form of attribute values -------------------------------------------------

export function textForm (v) {
  if (typeof v === 'string') return v
  if (v === undefined) return 'undefined'
  return JSON.stringify(v)
}

export function isInsertedParagraph (el) {
  const v = el.getAttribute('dataTracked')
  if (v === undefined && !Object.prototype.hasOwnProperty.call(el.getAttributes(), 'dataTracked')) return false
  return textForm(v).includes('paragraphInserted')
}

const isElement = t => t instanceof Y.XmlElement
const isXmlText = t => t instanceof Y.XmlText
const isFragment = t => t instanceof Y.XmlFragment && !(t instanceof Y.XmlElement)

// ---- plain text ---------------------------------------------------------------------------

function collectNodeText (node) {
  if (isXmlText(node)) {
    let s = ''
    for (const op of node.toDelta()) {
      if (op.attributes && Object.prototype.hasOwnProperty.call(op.attributes, 'insertion')) continue
      if (typeof op.insert === 'string') s += op.insert
    }
    return s
  }
  // An inserted block's own runs are skipped one by one; what is left is main
  // text a split moved into it.
  if (isElement(node)) return node.toArray().map(collectNodeText).join('')
  if (isFragment(node)) return node.toArray().map(collectNodeText).join('')
  return ''
}

const isList = n => n === 'bulletList' || n === 'orderedList'
const isTextBlock = n => n === 'paragraph' || n === 'heading' || n === 'codeBlock'
// Nodes that are no content of their own: a block with only these around
// inserted text is empty.
const STRUCTURE = new Set(['hardBreak', 'horizontalRule', 'paragraph', 'heading', 'codeBlock', 'blockquote', 'listItem', 'bulletList', 'orderedList', 'timeBreak'])
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k)

// A run's formatting once rejecting has taken off deletions and undone format
// changes: true when nothing is left.
function plainAfterReject (attrs) {
  const undone = new Set()
  for (const [k, v] of Object.entries(attrs)) {
    if (!k.startsWith('formatChange') || v === null || typeof v !== 'object' || Array.isArray(v) || v instanceof Uint8Array) continue
    if (typeof v.formatRemoved === 'string' && v.formatRemoved !== '') return false
    if (typeof v.formatAdded === 'string') undone.add(v.formatAdded)
  }
  return Object.keys(attrs).every(k => k === 'deletion' || k.startsWith('formatChange') || undone.has(k))
}

// Whether a block holds only unformatted text and line breaks (`plain`), and
// nothing but inserted text and line breaks (`onlyInserted`).
function scanBlock (node, b) {
  for (const c of node.toArray()) {
    if (isXmlText(c)) {
      for (const op of c.toDelta()) {
        const attrs = op.attributes || {}
        if (typeof op.insert !== 'string') { b.plain = false; b.onlyInserted = false; continue }
        if (!has(attrs, 'insertion')) {
          b.onlyInserted = false
          b.codeText += op.insert
        }
        if (!plainAfterReject(attrs)) b.plain = false
      }
      continue
    }
    if (!(c instanceof Y.AbstractType)) continue
    const name = isElement(c) ? c.nodeName : ''
    if (!isElement(c) || !STRUCTURE.has(name)) b.onlyInserted = false
    if (name === 'hardBreak') b.codeText += '\n'
    else b.plain = false
    if (c instanceof Y.XmlFragment) scanBlock(c, b)
  }
}

// Whether `after` joins onto the end of `before` as rejecting the split
// joins it.
function joins (before, after) {
  if (isTextBlock(after.name)) return isTextBlock(before.name) && (before.name !== 'codeBlock' || after.plain)
  if (isList(after.name)) return isList(before.name)
  if (after.name === 'blockquote') return before.name === 'blockquote' || before.name === 'timeBreak'
  return false
}

// The top-level blocks with the splits of an open branch undone as rejecting
// them would, last first: main text joins the block before where the two can
// be joined; a block that joins nothing and holds only inserted text and line
// breaks goes. `fates` says what became of each child: keep, join or drop.
function undoSplits (root) {
  const blocks = []
  for (const child of root.toArray()) {
    // Only shared types are nodes; other content of a fragment is not.
    if (!(child instanceof Y.AbstractType)) continue
    const b = { index: blocks.length, name: '', inserted: false, plain: true, onlyInserted: true, text: collectNodeText(child), codeText: '' }
    if (isElement(child)) {
      b.name = child.nodeName
      b.inserted = isInsertedParagraph(child)
    }
    if (b.inserted) scanBlock(child, b)
    blocks.push(b)
  }
  const fates = blocks.map(() => 'keep')
  for (let i = blocks.length - 1; i >= 0; i--) {
    const b = blocks[i]
    if (!b.inserted) continue
    if (i > 0 && joins(blocks[i - 1], b)) {
      const before = blocks[i - 1]
      // A code block's line feeds become line breaks in a paragraph, and a
      // paragraph's line breaks line feeds in a code block.
      if (before.name === 'codeBlock') before.text += b.codeText
      else if (b.name === 'codeBlock') before.text += b.text.replaceAll('\n', '')
      else before.text += b.text
      before.codeText += b.codeText
      before.plain = before.plain && b.plain
      before.onlyInserted = before.onlyInserted && b.onlyInserted
      fates[b.index] = 'join'
      blocks.splice(i, 1)
    } else if (b.onlyInserted && blocks.length > 1) {
      fates[b.index] = 'drop'
      blocks.splice(i, 1)
    } else {
      b.inserted = false
    }
  }
  // What joined a block that went goes with it.
  let target = 'keep'
  for (let i = 0; i < fates.length; i++) {
    if (fates[i] !== 'join') target = fates[i]
    else if (target === 'drop') fates[i] = 'drop'
  }
  return { blocks, fates }
}

export function plainText (doc) {
  if (!doc.share.has(ROOT)) return ''
  let out = ''
  for (const b of undoSplits(doc.getXmlFragment(ROOT)).blocks) {
    if (out.length > 0) out += '\n\n'
    out += b.text
  }
  return out
}

// ---- the word rule -------------------------------------------------------------------------

const WORD = /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]/u
const JOINER = /['\-\u2019]/u

export function countWords (text) {
  let words = 0
  let hasWord = false
  for (const ch of text) {
    if (JOINER.test(ch)) continue
    if (WORD.test(ch)) {
      hasWord = true
    } else {
      if (hasWord) words++
      hasWord = false
    }
  }
  if (hasWord) words++
  return words
}

// ---- blocks -----------------------------------------------------------------------------------

const LINE_BREAK = ' \\\n'

function flag (v) {
  if (v === null || v === undefined) return false
  if (typeof v === 'boolean') return v
  return true
}

function run (text) {
  return { text, bold: false, italic: false, underline: false, strike: false, superscript: false, subscript: false, font_size: null, font_family: null }
}

export function readTextRuns (xmlText) {
  const runs = []
  for (const op of xmlText.toDelta()) {
    const attrs = op.attributes || {}
    if (Object.prototype.hasOwnProperty.call(attrs, 'insertion')) continue
    if (typeof op.insert !== 'string' || op.insert.length === 0) continue
    const r = run(op.insert)
    for (const [k, v] of Object.entries(attrs)) {
      if (k === 'bold' || k === 'strong') r.bold = flag(v)
      else if (k === 'italic' || k === 'em') r.italic = flag(v)
      else if (k === 'underline') r.underline = flag(v)
      else if (k === 'strike' || k === 's') r.strike = flag(v)
      else if (k === 'superscript') r.superscript = flag(v)
      else if (k === 'subscript') r.subscript = flag(v)
      else if (k === 'textStyle' && v !== null && typeof v === 'object' && !Array.isArray(v) && !(v instanceof Uint8Array)) {
        if (typeof v.fontSize === 'string') r.font_size = v.fontSize
        if (typeof v.fontFamily === 'string') r.font_family = v.fontFamily
      }
    }
    runs.push(r)
  }
  return runs
}

export function readParagraphRuns (el) {
  const runs = []
  for (const c of el.toArray()) {
    if (isXmlText(c)) runs.push(...readTextRuns(c))
    else if (isElement(c) && c.nodeName === 'hardBreak') runs.push(run(LINE_BREAK))
  }
  return runs
}

export function readListItems (list) {
  const items = []
  for (const li of list.toArray()) {
    if (!isElement(li) || li.nodeName !== 'listItem') continue
    const item = []
    for (const c of li.toArray()) {
      if (!isElement(c)) continue
      const runs = readParagraphRuns(c)
      if (item.length > 0 && runs.length > 0) item.push(run(' '))
      item.push(...runs)
    }
    items.push(item)
  }
  return items
}

const ALIGN = { center: 'center', right: 'right', justify: 'justify' }
const alignOf = el => {
  const v = el.getAttribute('textAlign')
  return (typeof v === 'string' && ALIGN[v]) || 'left'
}

function walk (node, pdf, out, asMain = false) {
  if (isXmlText(node)) {
    const runs = readTextRuns(node)
    if (runs.length > 0) out.push({ type: 'paragraph', align: 'left', runs })
    return
  }
  if (isElement(node)) {
    if (!asMain && isInsertedParagraph(node)) return
    const name = node.nodeName
    if (name === 'paragraph' || (pdf && name === 'heading')) {
      out.push({ type: 'paragraph', align: alignOf(node), runs: readParagraphRuns(node) })
      return
    }
    if (name === 'horizontalRule') { out.push({ type: 'scene_break' }); return }
    if (name === 'noteMarker' || name === 'stateMarker') return
    if (pdf && (name === 'bulletList' || name === 'orderedList')) {
      const items = readListItems(node)
      if (items.length > 0) out.push({ type: 'list', ordered: name === 'orderedList', items })
      return
    }
    for (const c of node.toArray()) walk(c, pdf, out)
    return
  }
  if (isFragment(node)) for (const c of node.toArray()) walk(c, pdf, out)
}

// A split's second half continues the blocks of the block it joins: a
// paragraph's runs the last paragraph, a list's items the last list.
function joinBlocks (name, joined, out, beforeStart) {
  let rest = 0
  const last = out[out.length - 1]
  if (out.length > beforeStart && joined.length > 0 && last.type === joined[0].type) {
    if (last.type === 'paragraph' && isTextBlock(name)) {
      for (const r of joined[0].runs) {
        const text = name === 'codeBlock' ? r.text.replaceAll('\n', '') : r.text
        if (text.length > 0) last.runs.push({ ...r, text })
      }
      rest = 1
    } else if (last.type === 'list' && isList(name)) {
      last.items.push(...joined[0].items)
      rest = 1
    }
  }
  out.push(...joined.slice(rest))
}

export function blocksOf (doc, pdf) {
  if (!doc.share.has(ROOT)) return []
  const root = doc.getXmlFragment(ROOT)
  const { fates } = undoSplits(root)
  const out = []
  let keptStart = 0
  const children = root.toArray().filter(c => c instanceof Y.AbstractType)
  children.forEach((c, i) => {
    const fate = fates[i]
    if (fate === 'drop') return
    if (fate === 'keep') {
      keptStart = out.length
      walk(c, pdf, out, true)
      return
    }
    const joined = []
    walk(c, pdf, joined, true)
    joinBlocks(isElement(c) ? c.nodeName : '', joined, out, keptStart)
  })
  return out
}

// Blocks from bytes: an unreadable document has none.
export function blocksOfBytes (bytes, pdf) {
  const doc = new Y.Doc()
  try {
    if (bytes.length > 0) Y.applyUpdate(doc, bytes)
  } catch (e) {
    return []
  }
  return blocksOf(doc, pdf)
}

// ---- canonical dump ------------------------------------------------------------------------------

// Code point order, as the C++ side sorts UTF-8 keys.
function cmpKeys (a, b) {
  const x = Array.from(a)
  const y = Array.from(b)
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const d = x[i].codePointAt(0) - y[i].codePointAt(0)
    if (d !== 0) return d
  }
  return x.length - y.length
}

const KIND = t => {
  if (t instanceof Y.XmlElement) return 'xmlelement'
  if (t instanceof Y.XmlFragment) return 'xmlfragment'
  if (t instanceof Y.XmlText) return 'xmltext'
  if (t instanceof Y.Text) return 'text'
  if (t instanceof Y.XmlHook) return 'xmlhook'
  if (t instanceof Y.Map) return 'map'
  if (t instanceof Y.Array) return 'array'
  return 'root'
}

export function dumpValue (v) {
  if (v === undefined) return { $undefined: true }
  if (v === null || typeof v === 'boolean' || typeof v === 'string') return v
  if (typeof v === 'number') return Number.isFinite(v) ? v : { $number: String(v) }
  if (typeof v === 'bigint') return { $bigint: v.toString() }
  if (v instanceof Uint8Array) return { $binary: Array.from(v) }
  if (Array.isArray(v)) return v.map(dumpValue)
  if (v instanceof Y.AbstractType) return { $type: dumpType(v) }
  if (v instanceof Y.Doc) return { $doc: v.guid }
  // fromEntries defines keys, so "__proto__" stays a key as JSON.parse made it.
  return Object.fromEntries(Object.keys(v).sort(cmpKeys).map(k => [k, dumpValue(v[k])]))
}

function dumpAttrs (attrs) {
  return Object.fromEntries(Object.keys(attrs).sort(cmpKeys).map(k => [k, dumpValue(attrs[k])]))
}

// The list part as visible entries: consecutive characters as one string.
function dumpEntries (t) {
  const out = []
  let str = null
  for (let n = t._start; n !== null; n = n.right) {
    if (n.deleted || !n.countable) continue
    const c = n.content
    if (c instanceof Y.ContentString) {
      if (str === null) { str = { string: '' }; out.push(str) }
      str.string += c.str
      continue
    }
    str = null
    if (c instanceof Y.ContentType) out.push({ type: dumpType(c.type) })
    else if (c instanceof Y.ContentAny || c instanceof Y.ContentJSON) for (const v of c.getContent()) out.push({ value: dumpValue(v) })
    else if (c instanceof Y.ContentBinary) out.push({ binary: Array.from(c.content) })
    else if (c instanceof Y.ContentEmbed) out.push({ embed: dumpValue(c.embed) })
    else if (c instanceof Y.ContentDoc) out.push({ doc: c.doc.guid })
  }
  return out
}

function dumpDelta (t) {
  return Y.Text.prototype.toDelta.call(t).map(op => {
    const o = {}
    if (typeof op.insert === 'string') o.insert = op.insert
    else if (op.insert instanceof Y.AbstractType) o.insert = { $type: dumpType(op.insert) }
    else o.insert = { embed: dumpValue(op.insert) }
    if (op.attributes) {
      // Attribute order matters (it is the order the formatting started).
      o.attributes = Object.entries(op.attributes).map(([k, v]) => [k, dumpValue(v)])
    }
    return o
  })
}

export function dumpType (t) {
  const kind = KIND(t)
  const o = { kind }
  if (kind === 'xmlelement' || kind === 'xmlhook') o.name = t.nodeName ?? t.hookName
  const attrs = []
  t._map.forEach((item, key) => {
    if (!item.deleted) attrs.push([key, item.content.getContent()[item.length - 1]])
  })
  o.attrs = dumpAttrs(Object.fromEntries(attrs))
  o.entries = dumpEntries(t)
  if (kind === 'text' || kind === 'xmltext' || kind === 'root') o.delta = dumpDelta(t)
  return o
}

// Every root in name order.
export function dumpDoc (doc) {
  const o = {}
  for (const name of Array.from(doc.share.keys()).sort(cmpKeys)) o[name] = dumpType(doc.share.get(name))
  return o
}

// Stable JSON text: keys as built (dumps sort their own keys).
export const canonical = v => JSON.stringify(v)
