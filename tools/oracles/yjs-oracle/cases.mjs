// Case builders: each returns the bytes of one document update together with
// what the real library reads from them.
import * as Y from 'yjs'
import * as encoding from 'lib0/encoding'
import { rng, Session, sync, randomWords } from './editor.mjs'
import { dumpDoc, plainText, countWords, blocksOf, canonical } from './rules.mjs'

export const hex = bytes => Buffer.from(bytes).toString('hex')

// What the real library reads from the bytes, loaded into a new document the
// way the back end loads a chapter.
export function expectOf (bytes) {
  const fresh = () => {
    const d = new Y.Doc()
    if (bytes.length > 0) Y.applyUpdate(d, bytes)
    return d
  }
  let doc
  try {
    doc = fresh()
  } catch (e) {
    // Messages may quote half of a surrogate pair; keep them well-formed.
    return { error: String(e && e.message ? e.message : e).replace(/[\ud800-\udfff]/gu, '\ufffd') }
  }
  const dump = canonical(dumpDoc(doc))
  const text = plainText(fresh())
  return {
    dump,
    text,
    words: countWords(text),
    typesetting: blocksOf(fresh(), false),
    pdf: blocksOf(fresh(), true),
  }
}

export function caseOf (name, bytes) {
  return { name, bytes: hex(bytes), expect: expectOf(bytes) }
}

// ---- editor histories -------------------------------------------------------------------------------

// Sessions one after another, each a new client; sometimes two or three
// sessions edit the same state at once and are merged.
export function historyCase (seed, { sessions = 6, edits = 12, gc = true, concurrency = 0.3, binding } = {}) {
  const r = rng(seed)
  binding = binding ?? (r.chance(0.3) ? 'y-prosemirror' : 'y-tiptap')
  let state = new Uint8Array()
  const updates = []
  for (let s = 0; s < sessions; s++) {
    if (s > 0 && r.chance(concurrency)) {
      const n = r.range(2, 3)
      const peers = []
      for (let i = 0; i < n; i++) peers.push(new Session(state, r.client(), { gc, binding }))
      for (const p of peers) p.edit(r, r.range(1, edits))
      // Merge in a random order, then a little more editing on the merged state.
      for (let i = 1; i < n; i++) sync(peers[0], peers[i])
      for (let i = 1; i < n; i++) sync(peers[0], peers[i])
      peers[0].edit(r, r.range(0, 3))
      for (const p of peers) updates.push(...p.updates)
      state = peers[0].state()
    } else {
      const ses = new Session(state, r.client(), { gc, binding })
      ses.edit(r, r.range(1, edits))
      updates.push(...ses.updates)
      state = ses.state()
    }
  }
  return { state, updates }
}

// ---- other shared types ----------------------------------------------------------------------------

function randomValue (r, depth = 0) {
  const k = r.int(depth > 1 ? 8 : 10)
  switch (k) {
    case 0: return null
    case 1: return r.chance(0.5)
    case 2: return r.int(1000) - 500
    case 3: return r.pick([0.5, -1.25, 1e21, 1e-7, 123456.789, 2 ** 31 + 5, -(2 ** 40), 5e-324, Math.PI])
    case 4: return randomWords(r, r.range(0, 3))
    case 5: return r.pick(['', 'paragraphInserted', '😀x', '"quote"\\', 'ctrl\u0001\u001f', 'line\nbreak'])
    case 6: return new Uint8Array([r.int(256), r.int(256), 0, 255])
    case 7: return undefined
    case 8: return Array.from({ length: r.range(0, 3) }, () => randomValue(r, depth + 1))
    default: {
      const o = {}
      for (let i = r.range(0, 3); i > 0; i--) o[r.pick(['a', 'b', '10', '2', 'zz', 'é', 'fontSize'])] = randomValue(r, depth + 1)
      return o
    }
  }
}

// Random operations on maps, arrays, texts and XML types by several clients
// at once, synchronised at random moments.
export function genericCase (seed) {
  const r = rng(seed)
  const docs = []
  const n = r.range(2, 4)
  for (let i = 0; i < n; i++) {
    const d = new Y.Doc({ gc: r.chance(0.7) })
    d.clientID = r.client()
    docs.push(d)
  }
  const syncAll = () => {
    for (const a of docs) for (const b of docs) if (a !== b) Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b)))
  }
  const steps = r.range(5, 40)
  for (let s = 0; s < steps; s++) {
    const d = r.pick(docs)
    const k = r.int(12)
    d.transact(() => {
      if (k < 3) {
        const t = d.getText('t')
        const op = r.int(4)
        if (op === 0 || t.length === 0) t.insert(r.int(t.length + 1), randomWords(r, r.range(1, 3)), r.chance(0.3) ? { bold: true } : undefined)
        else if (op === 1) {
          const a = r.int(t.length)
          t.delete(a, Math.min(t.length - a, r.range(1, 5)))
        } else if (op === 2) {
          const a = r.int(t.length)
          t.format(a, Math.min(t.length - a, r.range(1, 6)), { [r.pick(['bold', 'italic', 'link'])]: r.pick([true, null, { href: 'x' }]) })
        } else t.insertEmbed(r.int(t.length + 1), { image: 'p' + r.int(9) }, r.chance(0.5) ? { italic: true } : undefined)
      } else if (k < 5) {
        const m = d.getMap('m')
        const op = r.int(4)
        const key = r.pick(['a', 'b', 'c', 'd', 'é'])
        if (op === 0) m.delete(key)
        else if (op === 1) {
          const inner = new Y.Map()
          m.set(key, inner)
          inner.set('x', randomValue(r))
        } else m.set(key, randomValue(r))
      } else if (k < 7) {
        const a = d.getArray('a')
        const op = r.int(5)
        if (op === 0 && a.length) a.delete(r.int(a.length), 1)
        else if (op === 1) a.insert(r.int(a.length + 1), [new Y.Doc({ guid: 'sub-' + r.int(100) })])
        else if (op === 2) {
          const t = new Y.Text()
          a.insert(r.int(a.length + 1), [t])
          t.insert(0, randomWords(r, 2))
        } else a.insert(r.int(a.length + 1), Array.from({ length: r.range(1, 3) }, () => {
          const v = randomValue(r)
          return v === undefined ? null : v
        }))
      } else {
        const f = d.getXmlFragment('prosemirror')
        const op = r.int(6)
        if (op === 0 || f.length === 0) {
          const p = new Y.XmlElement(r.pick(['paragraph', 'heading', 'horizontalRule']))
          f.insert(r.int(f.length + 1), [p])
          const t = new Y.XmlText()
          p.insert(0, [t])
          t.insert(0, randomWords(r, r.range(1, 4)), r.chance(0.3) ? { insertion: {} } : {})
          if (r.chance(0.3)) p.setAttribute('dataTracked', { originalType: r.pick(['paragraphInserted', 'boundaryDeleted']) })
        } else if (op === 1) f.delete(r.int(f.length), 1)
        else if (op === 2) {
          const el = f.get(r.int(f.length))
          if (el instanceof Y.XmlElement) el.setAttribute(r.pick(['textAlign', 'level', 'dataTracked']), r.pick(['center', 2, { originalType: 'paragraphInserted' }, 'right']))
        } else if (op === 3) {
          const el = f.get(r.int(f.length))
          if (el instanceof Y.XmlElement) {
            const t = el.get(0)
            if (t instanceof Y.XmlText) {
              const pos = r.int(t.length + 1)
              t.insert(pos, randomWords(r, 2), r.pick([{}, { bold: {} }, { insertion: {} }, { deletion: {} }]))
              if (t.length > 2) t.format(r.int(t.length - 1), 2, { italic: r.chance(0.5) ? {} : null })
            }
          }
        } else if (op === 4) {
          f.insert(r.int(f.length + 1), [new Y.XmlHook('hook')])
        } else {
          const inner = new Y.XmlFragment()
          f.insert(r.int(f.length + 1), [inner])
          const t = new Y.XmlText()
          inner.insert(0, [t])
          t.insert(0, randomWords(r, 2))
        }
      }
    })
    if (r.chance(0.3)) syncAll()
  }
  syncAll()
  return Y.encodeStateAsUpdate(docs[0])
}

// Concurrent inserts at one place of one text by several clients: the case
// the conflict order decides.
export function conflictCase (seed) {
  const r = rng(seed)
  const base = new Y.Doc()
  base.clientID = r.client()
  const f = base.getXmlFragment('prosemirror')
  const p = new Y.XmlElement('paragraph')
  f.insert(0, [p])
  const t = new Y.XmlText()
  p.insert(0, [t])
  t.insert(0, 'abcdef')
  const start = Y.encodeStateAsUpdate(base)
  const docs = []
  for (let i = 0; i < r.range(2, 5); i++) {
    const d = new Y.Doc()
    d.clientID = r.client()
    Y.applyUpdate(d, start)
    docs.push(d)
  }
  for (let round = 0; round < r.range(1, 4); round++) {
    const pos = r.int(7)
    for (const d of docs) {
      const tx = d.getXmlFragment('prosemirror').get(0).get(0)
      if (r.chance(0.8)) tx.insert(Math.min(pos, tx.length), randomWords(r, 1) + '|', r.chance(0.3) ? { bold: {} } : undefined)
      if (r.chance(0.3) && tx.length > 1) tx.delete(r.int(tx.length - 1), 1)
      if (r.chance(0.3)) d.getXmlFragment('prosemirror').get(0).setAttribute('textAlign', r.pick(['left', 'center', 'right']))
    }
    // Partial synchronisation between rounds.
    for (const a of docs) if (r.chance(0.5)) for (const b of docs) if (a !== b && r.chance(0.5)) Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b)))
  }
  for (const a of docs) for (const b of docs) if (a !== b) Y.applyUpdate(b, Y.encodeStateAsUpdate(a, Y.encodeStateVector(b)))
  return Y.encodeStateAsUpdate(r.pick(docs))
}

// ---- hand-built updates -------------------------------------------------------------------------------

// Writes an update struct by struct, for contents the library no longer
// writes (JSON) and layouts it only accepts.
export class UpdateWriter {
  constructor () {
    this.e = encoding.createEncoder()
    this.clients = []
  }

  client (client, clock, structs) {
    this.clients.push({ client, clock, structs })
    return this
  }

  toBytes (deletes = []) {
    const e = this.e
    encoding.writeVarUint(e, this.clients.length)
    for (const { client, clock, structs } of this.clients) {
      encoding.writeVarUint(e, structs.length)
      encoding.writeVarUint(e, client)
      encoding.writeVarUint(e, clock)
      for (const s of structs) s(e)
    }
    encoding.writeVarUint(e, deletes.length)
    for (const [client, ranges] of deletes) {
      encoding.writeVarUint(e, client)
      encoding.writeVarUint(e, ranges.length)
      for (const [clock, len] of ranges) {
        encoding.writeVarUint(e, clock)
        encoding.writeVarUint(e, len)
      }
    }
    return encoding.toUint8Array(e)
  }
}

// Struct writers: ({origin, rightOrigin, root, parentId, sub}, content writer).
export function item ({ origin, rightOrigin, root, parentId, sub }, ref, writeContent) {
  return e => {
    let info = ref
    if (origin) info |= 0x80
    if (rightOrigin) info |= 0x40
    if (sub !== undefined) info |= 0x20
    encoding.writeUint8(e, info)
    if (origin) { encoding.writeVarUint(e, origin[0]); encoding.writeVarUint(e, origin[1]) }
    if (rightOrigin) { encoding.writeVarUint(e, rightOrigin[0]); encoding.writeVarUint(e, rightOrigin[1]) }
    if (!origin && !rightOrigin) {
      if (root !== undefined) {
        encoding.writeVarUint(e, 1)
        encoding.writeVarString(e, root)
      } else {
        encoding.writeVarUint(e, 0)
        encoding.writeVarUint(e, parentId[0])
        encoding.writeVarUint(e, parentId[1])
      }
      if (sub !== undefined) encoding.writeVarString(e, sub)
    }
    writeContent(e)
  }
}
export const gc = len => e => { encoding.writeUint8(e, 0); encoding.writeVarUint(e, len) }
export const skip = len => e => { encoding.writeUint8(e, 10); encoding.writeVarUint(e, len) }
export const str = s => e => encoding.writeVarString(e, s)
export const json = arr => e => { encoding.writeVarUint(e, arr.length); for (const v of arr) encoding.writeVarString(e, v) }
export const any = arr => e => { encoding.writeVarUint(e, arr.length); for (const v of arr) encoding.writeAny(e, v) }
export const deleted = len => e => encoding.writeVarUint(e, len)
export const format = (key, jsonText) => e => { encoding.writeVarString(e, key); encoding.writeVarString(e, jsonText) }
export const typeRef = (ref, name) => e => { encoding.writeVarUint(e, ref); if (name !== undefined) encoding.writeVarString(e, name) }
export const raw = bytes => e => encoding.writeUint8Array(e, bytes)
