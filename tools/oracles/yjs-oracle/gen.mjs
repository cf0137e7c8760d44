#!/usr/bin/env node
// Writes content documents through the real Yjs library and the editor's
// ProseMirror binding, each with what the library reads from it.
//
//   node gen.mjs cases OUT.jsonl [--count N] [--seed S]
//       random histories, concurrent edits, other shared types, hand-built
//       updates, refused bytes and mutated bytes; one JSON line per case:
//       {"name", "bytes" (hex), "expect": {"error"} | {"dump", "text", "words", "typesetting", "pdf"}}
//   node gen.mjs corpus DIR [--chapters 60] [--words 150000] [--seed S]
//       a manuscript of chapters with multi-session histories (chapter-NN.bin)
import fs from 'fs'
import path from 'path'
import * as Y from 'yjs'
import * as encoding from 'lib0/encoding'
import { Slice, Fragment } from 'prosemirror-model'
import { Transform } from 'prosemirror-transform'
import { rng, Session, prose } from './editor.mjs'
import { schema } from './schema.mjs'
import { countWords } from './rules.mjs'
import {
  caseOf, historyCase, genericCase, conflictCase, UpdateWriter, item, gc, skip, str, json, any, deleted, format, typeRef, raw, expectOf,
} from './cases.mjs'

const args = process.argv.slice(2)
const opt = (name, dflt) => {
  const i = args.indexOf('--' + name)
  return i >= 0 ? Number(args[i + 1]) : dflt
}

// ---- hand-built updates ------------------------------------------------------------------------------

function craftedCases () {
  const out = []
  const add = (name, bytes) => out.push(caseOf('crafted/' + name, bytes))
  const W = () => new UpdateWriter()
  // Legacy JSON contents, "undefined" included.
  add('json-content', W().client(1, 0, [item({ root: 'a' }, 2, json(['1', '"x"', '{"k":[true,null],"k":2}', 'undefined', ' [1.5e3 , -0] ']))]).toBytes())
  add('json-content-bad', W().client(1, 0, [item({ root: 'a' }, 2, json(['{"k":}']))]).toBytes())
  add('json-escapes', W().client(1, 0, [item({ root: 'a' }, 2, json(['"\\ud83d\\ude00 \\ud800 \\u00e9\\n\\/"', '1e400', '-1e-400', '{"10":1,"2":2,"b":3,"a":{"__x":null}}']))]).toBytes())
  // Formatting markers written by hand into a root text.
  add('format-json', W().client(1, 0, [
    item({ root: 't' }, 6, format('bold', 'true')),
    item({ origin: [1, 0] }, 4, str('Hello')),
    item({ origin: [1, 5] }, 6, format('bold', 'null')),
    item({ origin: [1, 6] }, 4, str(' world')),
    item({ origin: [1, 12] }, 6, format('bold', 'null')),
    item({ origin: [1, 13] }, 4, str('!')),
  ]).toBytes())
  add('format-bad-json', W().client(1, 0, [item({ root: 't' }, 6, format('bold', 'tru'))]).toBytes())
  // A client listed twice: the later list counts.
  add('client-twice', W().client(5, 0, [item({ root: 'a' }, 8, any([1, 2]))]).client(5, 0, [item({ root: 'a' }, 8, any(['x']))]).toBytes())
  add('trailing-bytes', new Uint8Array([...W().client(1, 0, [item({ root: 'a' }, 8, any([1]))]).toBytes(), 7, 7, 7]))
  // A parent id that names an item without a type: the item is garbage.
  add('parent-not-type', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), item({ parentId: [1, 0] }, 8, any([2]))]).toBytes())
  add('parent-missing', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), item({ parentId: [9, 0] }, 8, any([2]))]).toBytes())
  // Parent info 2 reads as "not a root name": a parent id follows.
  add('parent-info-2', W().client(1, 0, [item({ root: 'a' }, 7, typeRef(1)), e => {
    encoding.writeUint8(e, 8)
    encoding.writeVarUint(e, 2)
    encoding.writeVarUint(e, 1)
    encoding.writeVarUint(e, 0)
    any([5])(e)
  }]).toBytes())
  // Origins in a GC range make the item garbage too.
  add('origin-in-gc', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), gc(3), item({ origin: [1, 2] }, 8, any([2])), item({ origin: [1, 0] }, 8, any([3]))]).toBytes())
  // A skip leaves a gap: what follows it stays pending.
  add('skip-gap', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), skip(2), item({ origin: [1, 0] }, 8, any([2]))]).toBytes())
  add('pending-other-client', W().client(2, 0, [item({ root: 'a' }, 8, any(['first']))]).client(3, 0, [item({ origin: [7, 4] }, 8, any(['waits'])), item({ origin: [3, 0] }, 8, any(['also']))]).toBytes())
  add('client-starts-late', W().client(4, 3, [item({ root: 'a' }, 8, any([1]))]).toBytes())
  // Map values: the last UTF-16 unit of a string, binary, deleted and format contents.
  add('map-values', W().client(1, 0, [
    item({ root: 'm', sub: 'astral' }, 4, str('a😀')),
    item({ root: 'm', sub: 'plain' }, 4, str('xyzé')),
  ]).toBytes())
  add('map-binary', W().client(1, 0, [item({ root: 'm', sub: 'b' }, 3, raw(new Uint8Array([3, 1, 2, 3]))), item({ root: 'm', sub: 'd' }, 1, deleted(1)), item({ root: 'm', sub: 'f' }, 6, format('k', '{}'))]).toBytes())
  add('map-conflict', W()
    .client(7, 0, [item({ root: 'm', sub: 'k' }, 8, any(['seven']))])
    .client(3, 0, [item({ root: 'm', sub: 'k' }, 8, any(['three']))])
    .client(9, 0, [item({ root: 'm', sub: 'k' }, 8, any(['nine'])), item({ root: 'm', sub: 'j' }, 8, any(['j9']))])
    .client(1, 0, [item({ root: 'm', sub: 'j' }, 8, any(['j1']))]).toBytes([[9, [[0, 1]]]]))
  // Deleting a range that cuts a surrogate pair, and an origin inside one.
  add('split-surrogate-delete', W().client(1, 0, [item({ root: 't' }, 4, str('a😀b'))]).toBytes([[1, [[2, 1]]]]))
  add('split-surrogate-origin', W().client(1, 0, [item({ root: 't' }, 4, str('😀😀'))]).client(2, 0, [item({ origin: [1, 0], rightOrigin: [1, 1] }, 4, str('|'))]).toBytes())
  add('split-right-origin', W().client(1, 0, [item({ root: 't' }, 4, str('abcdef'))]).client(2, 0, [item({ rightOrigin: [1, 3] }, 4, str('<')), item({ origin: [1, 4] }, 4, str('>'))]).toBytes([[1, [[1, 1], [5, 3]]]]))
  add('delete-beyond', W().client(1, 0, [item({ root: 't' }, 4, str('abc'))]).toBytes([[1, [[1, 10]]], [8, [[0, 2]]]]))
  add('delete-type', W().client(1, 0, [item({ root: 'prosemirror' }, 7, typeRef(3, 'paragraph')), item({ parentId: [1, 0] }, 7, typeRef(6)), item({ parentId: [1, 1] }, 4, str('gone'))]).toBytes([[1, [[0, 1]]]]))
  add('empty-string', W().client(1, 0, [item({ root: 't' }, 4, str('')), item({ origin: [1, 0] }, 4, str('x'))]).toBytes())
  add('binary-embed-doc', W().client(1, 0, [
    item({ root: 'a' }, 3, raw(new Uint8Array([2, 9, 8]))),
    item({ origin: [1, 0] }, 5, str('{"image":"x.png"}')),
    item({ origin: [1, 1] }, 9, e => { str('guid-1')(e); encoding.writeAny(e, { autoLoad: true }) }),
    item({ origin: [1, 2] }, 9, e => { str('guid-2')(e); encoding.writeAny(e, 'text options') }),
  ]).toBytes())
  add('doc-null-opts', W().client(1, 0, [item({ root: 'a' }, 9, e => { str('g')(e); encoding.writeAny(e, null) })]).toBytes())
  add('doc-undefined-opts', W().client(1, 0, [item({ root: 'a' }, 9, e => { str('g')(e); encoding.writeAny(e, undefined) })]).toBytes())
  add('type-kinds', W().client(1, 0, [
    item({ root: 'a' }, 7, typeRef(0)),
    item({ origin: [1, 0] }, 7, typeRef(1)),
    item({ origin: [1, 1] }, 7, typeRef(2)),
    item({ origin: [1, 2] }, 7, typeRef(5, 'hook')),
    item({ origin: [1, 3] }, 7, typeRef(4)),
  ]).toBytes())
  add('type-ref-bad', W().client(1, 0, [item({ root: 'a' }, 7, typeRef(7))]).toBytes())
  add('content-ref-bad', W().client(1, 0, [item({ root: 'a' }, 11, any([]))]).toBytes())
  add('own-future-origin', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), item({ origin: [1, 5] }, 8, any([2]))]).toBytes())
  add('own-future-right-origin', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), item({ rightOrigin: [1, 1] }, 8, any([2]))]).toBytes())
  add('any-values', W().client(1, 0, [item({ root: 'a' }, 8, any([undefined, null, true, false, 7, -7, 2 ** 40, 1.5, 0.1, NaN, -Infinity, 'é', { x: [1, { y: null }] }, new Uint8Array([1, 2])]))]).toBytes())
  add('proto-key', W().client(1, 0, [item({ root: 'a' }, 8, any([JSON.parse('{"__proto__":5,"a":1}'), JSON.parse('{"__proto__":{"b":2},"c":3}')])), item({ origin: [1, 1] }, 2, json(['{"__proto__":7}']))]).toBytes())
  add('bigint', W().client(1, 0, [item({ root: 'a' }, 8, any([123456789012345678n]))]).toBytes())
  add('bad-utf8', W().client(1, 0, [item({ root: 't' }, 4, raw(new Uint8Array([2, 0xc3, 0x28])))]).toBytes())
  add('surrogate-utf8', W().client(1, 0, [item({ root: 't' }, 4, raw(new Uint8Array([3, 0xed, 0xa0, 0x80])))]).toBytes())
  add('bom-kept', W().client(1, 0, [item({ root: 't' }, 4, str('\ufeffBOM'))]).toBytes())
  add('empty-update', new Uint8Array([0, 0]))
  add('abc', new TextEncoder().encode('abc'))
  add('one-byte', new Uint8Array([1]))
  return out
}

// ---- mutated and truncated bytes ------------------------------------------------------------------

// Whether an update holds a struct of length zero. The library never writes
// one; when bytes hold one anyway, its own struct lookups go astray (an empty
// struct is found and split to a negative length), which the C++ reader does
// not imitate: it treats the clock as absent. Such mutants are left out.
function hasEmptyStruct (bytes) {
  try {
    return Y.decodeUpdate(bytes).structs.some(s => s.length === 0)
  } catch (e) {
    return false
  }
}

function mutants (base, r, n) {
  const out = []
  for (let i = 0; i < n; i++) {
    const b = Uint8Array.from(base)
    const k = r.int(4)
    if (k === 0) b[r.int(b.length)] = r.int(256)
    else if (k === 1) for (let j = 0; j < 3; j++) b[r.int(b.length)] ^= 1 << r.int(8)
    else if (k === 2) {
      const at = r.int(b.length)
      out.push(Uint8Array.from([...b.slice(0, at), ...b.slice(at + 1 + r.int(3))]))
      continue
    } else b[r.int(b.length)] = r.pick([0, 0x7f, 0x80, 0xff, 10, 119, 125, 6, 7, 9])
    out.push(b)
  }
  return out
}

// ---- commands ---------------------------------------------------------------------------------------------

function writeCases (file, count, seed) {
  const r = rng(seed)
  const lines = []
  const push = c => lines.push(JSON.stringify(c))
  const histories = []
  for (let i = 0; i < count; i++) {
    const kind = i % 10
    const s = r.client()
    if (kind < 5) {
      const { state, updates } = historyCase(s, { sessions: r.range(1, 8), edits: r.range(3, 20), gc: r.chance(0.8) })
      histories.push(state)
      push(caseOf(`history/${i}`, state))
      if (kind === 0) push(caseOf(`merged/${i}`, Y.mergeUpdates(updates)))
      if (kind === 1 && updates.length > 3) {
        // Leaving out one update makes later ones wait for it.
        const keep = updates.filter((_, j) => j !== 1 + r.int(updates.length - 2))
        push(caseOf(`pending/${i}`, Y.mergeUpdates(keep)))
      }
    } else if (kind < 7) {
      push(caseOf(`generic/${i}`, genericCase(s)))
    } else if (kind < 9) {
      push(caseOf(`conflict/${i}`, conflictCase(s)))
    } else {
      const { state } = historyCase(s, { sessions: r.range(2, 5), edits: r.range(5, 15), concurrency: 0.9 })
      push(caseOf(`concurrent/${i}`, state))
    }
  }
  for (const c of craftedCases()) push(c)
  // Truncations and mutations of a few real documents.
  for (const base of histories.slice(0, 5)) {
    for (let k = 0; k < 6; k++) push(caseOf('truncated', base.slice(0, r.int(base.length))))
    for (const m of mutants(base, r, 20)) if (!hasEmptyStruct(m)) push(caseOf('mutant', m))
  }
  fs.writeFileSync(file, lines.join('\n') + '\n')
  console.log(`${lines.length} cases written to ${file}`)
}

// A chapter written over several sessions: paragraphs typed in bursts of a
// few words at their end, then revisions in earlier text (words deleted and
// inserted, bold added, now and then a whole paragraph deleted).
function chapterHistory (r, words) {
  let state = new Uint8Array()
  let written = 0
  const sessions = r.range(8, 16)
  for (let s = 0; s < sessions; s++) {
    const ses = new Session(state, r.client())
    const target = s === sessions - 1 ? words : Math.min(words, Math.round(((s + 1) / sessions) * words))
    let doc = ses.doc
    while (written < target) {
      const n = Math.min(target - written, r.range(40, 120))
      doc = doc.copy(doc.content.append(Fragment.from(schema.nodes.paragraph.create())))
      ses.write(doc)
      for (let typed = 0; typed < n;) {
        const k = Math.min(n - typed, r.range(1, 6))
        const pos = doc.content.size - 1
        const marks = r.chance(0.03) ? [schema.marks.italic.create()] : []
        doc = doc.replace(pos, pos, new Slice(Fragment.from(schema.text(prose(r, k) + ' ', marks)), 0, 0))
        ses.write(doc)
        typed += k
      }
      written += n
    }
    for (let e = r.range(3, 12); e > 0; e--) {
      const next = reviseEdit(ses.doc, r)
      if (next) ses.write(next)
    }
    if (s === sessions - 1) {
      // The last session writes on until the chapter has its length.
      for (let have = countWords(ses.doc.textBetween(0, ses.doc.content.size, '\n')); have < words;) {
        const n = Math.min(words - have, r.range(40, 120))
        const d = ses.doc
        ses.write(d.copy(d.content.append(Fragment.from(schema.nodes.paragraph.create(null, [schema.text(prose(r, n))])))))
        have += n
      }
    }
    state = ses.state()
  }
  return state
}

function reviseEdit (doc, r) {
  const paras = []
  doc.forEach((node, offset) => paras.push({ node, offset }))
  const p = r.pick(paras)
  const size = p.node.content.size
  try {
    const k = r.int(10)
    if (k < 4 && size > 2) {
      const a = p.offset + 1 + r.int(size)
      const b = Math.min(p.offset + 1 + size, a + r.range(1, 12))
      return doc.replace(a, b, Slice.empty)
    }
    if (k < 8) {
      const a = p.offset + 1 + r.int(size + 1)
      return doc.replace(a, a, new Slice(Fragment.from(schema.text(prose(r, r.range(1, 5)) + ' ')), 0, 0))
    }
    if (k < 9 && paras.length > 3) return doc.replace(p.offset, p.offset + p.node.nodeSize, Slice.empty)
    if (size > 4) {
      const a = p.offset + 1 + r.int(size - 2)
      const tr = new Transform(doc)
      tr.addMark(a, Math.min(a + r.range(2, 15), p.offset + 1 + size), schema.marks.bold.create())
      return tr.doc
    }
  } catch (e) {
    return null
  }
  return null
}

function writeCorpus (dir, chapters, words, seed) {
  fs.mkdirSync(dir, { recursive: true })
  const r = rng(seed)
  let total = 0
  let bytes = 0
  for (let c = 0; c < chapters; c++) {
    const w = Math.round(words / chapters)
    const state = chapterHistory(r, w)
    const name = path.join(dir, `chapter-${String(c + 1).padStart(2, '0')}.bin`)
    fs.writeFileSync(name, state)
    const e = expectOf(state)
    total += e.words
    bytes += state.length
  }
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify({ chapters, words: total, bytes }, null, 2))
  console.log(`${chapters} chapters, ${total} words, ${bytes} bytes in ${dir}`)
}

const [cmd, target] = args
if (cmd === 'cases') writeCases(target, opt('count', 300), opt('seed', 1))
else if (cmd === 'corpus') writeCorpus(target, opt('chapters', 60), opt('words', 150000), opt('seed', 7))
else {
  console.error('usage: gen.mjs cases OUT.jsonl [--count N] [--seed S] | corpus DIR [--chapters N] [--words N] [--seed S]')
  process.exit(2)
}
