#!/usr/bin/env node
// Writes the small committed fixture set under tests/fixtures/yjs/: content
// documents for the reading rules' own example tables, written through the
// real binding (or straight into Yjs types where the editor cannot produce
// the value, such as a false mark value), plus a few documents with long
// histories and hand-built updates. Each NAME.bin comes with NAME.json: what
// the JavaScript library and rules read from it (the C++ tests state their
// own expected values; the JSON is there to regenerate and compare).
//
//   node fixtures.mjs DIR
import fs from 'fs'
import path from 'path'
import * as Y from 'yjs'
import { schema } from './schema.mjs'
import { Session, rng, prose } from './editor.mjs'
import { historyCase, genericCase, conflictCase, expectOf, UpdateWriter, item, str, any, format, skip, typeRef } from './cases.mjs'

const dir = process.argv[2]
if (!dir) {
  console.error('usage: fixtures.mjs DIR')
  process.exit(2)
}
fs.mkdirSync(dir, { recursive: true })

const write = (name, bytes) => {
  fs.writeFileSync(path.join(dir, name + '.bin'), bytes)
  fs.writeFileSync(path.join(dir, name + '.json'), JSON.stringify(expectOf(bytes), null, 1) + '\n')
}

// ---- documents through the binding ----------------------------------------------------------------

const t = (text, ...marks) => ({ type: 'text', text, ...(marks.length ? { marks } : {}) })
const p = (...content) => ({ type: 'paragraph', content: content.filter(c => c.text !== '') })
const pa = (attrs, ...content) => ({ ...p(...content), attrs })
const br = { type: 'hardBreak' }
const hr = { type: 'horizontalRule' }
const bullet = (...items) => ({ type: 'bulletList', content: items })
const ordered = (...items) => ({ type: 'orderedList', content: items })
const li = (...content) => ({ type: 'listItem', content })
const inserted = { dataTracked: { changeId: 'ch_1_1_abc123', authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z', originalType: 'paragraphInserted' } }
const change = { changeId: 'ch_2_2_def456', authorId: 'author', authorName: 'You', authorColor: '#367d2b', timestamp: '2024-01-01T00:00:00.000Z' }

let fixtureCount = 0
function viaBinding (...blocks) {
  const ses = new Session(new Uint8Array(), 1000 + fixtureCount++)
  ses.write(schema.nodeFromJSON({ type: 'doc', content: blocks }))
  return ses.state()
}

// Plain text separators and tracked changes.
write('sep-empty-middle', viaBinding(p(t('A')), p(), p(t('B'))))
write('sep-trailing-rule', viaBinding(p(t('A')), hr))
write('sep-leading-empty', viaBinding(p(), p(t('A'))))
write('sep-list', viaBinding(p(t('A')), bullet(li(p(t('one'))), li(p(t('two')))), p(t('B'))))
write('hard-break', viaBinding(p(t('One'), br, t('two'))))
write('inserted-top', viaBinding(p(t('Keep')), pa(inserted, t('New')), p(t('Also'))))
write('inserted-first', viaBinding(pa(inserted, t('New')), p(t('Keep'))))
write('inserted-in-list', viaBinding(bullet(li(p(t('x'))), li(pa(inserted, t('y'))))))
write('inserted-in-timebreak', viaBinding({ type: 'timeBreak', content: [p(t('B')), pa(inserted, t('Z')), p(t('C'))] }))
write('tracked-marks', viaBinding(p(
  t('Kept '),
  t('added ', { type: 'insertion', attrs: change }),
  t('removed ', { type: 'deletion', attrs: change }),
  t('changed', { type: 'formatChange', attrs: { ...change, formatAdded: 'bold' } }, { type: 'bold' }),
)))

// Blocks.
write('empty-paragraph', viaBinding(p()))
write('hardbreak-bold', viaBinding(p(t('A'), br, t('B', { type: 'bold' }))))
write('centred-heading', viaBinding({ type: 'heading', attrs: { level: 2, textAlign: 'center' }, content: [t('Title'), br, t('Sub')] }))
write('rule-between', viaBinding(p(t('A')), hr, p(t('B'))))
write('timebreak-two', viaBinding({ type: 'timeBreak', attrs: { label: 'Later' }, content: [p(t('B')), p(t('C'))] }))
write('bullet-one-two', viaBinding(bullet(li(p(t('one'))), li(p(t('two'))))))
write('ordered-list', viaBinding({ ...ordered(li(p(t('first'))), li(p(t('second')))), attrs: { start: 3 } }))
write('item-two-paras', viaBinding(bullet(li(p(t('x')), p(t('y'))))))
write('item-empty', viaBinding(bullet(li(p()))))
write('item-nested', viaBinding(bullet(li(p(t('x')), bullet(li(p(t('y'))))))))
write('inserted-in-item', viaBinding(bullet(li(pa(inserted, t('x'), t('new', { type: 'insertion', attrs: change }))))))
write('deletion-insertion', viaBinding(p(t('keep'), t('del', { type: 'deletion', attrs: change }), t('ins', { type: 'insertion', attrs: change }))))
write('note-marker', viaBinding(p(t('left'), { type: 'noteMarker', attrs: { commentId: 7, highlightLen: 4 } }, t('right'))))
write('state-marker', viaBinding(p(t('before'), { type: 'stateMarker', attrs: { stateId: 12 } }, t('after'))))
write('aligned', viaBinding(pa({ textAlign: 'justify' }, t('J')), pa({ textAlign: 'right' }, t('R')), pa({ textAlign: 'center' }, t('C'))))
write('styled', viaBinding(p(
  t('big', { type: 'textStyle', attrs: { fontSize: '14pt', fontFamily: 'Liberation Serif' } }),
  t('all', { type: 'italic' }, { type: 'underline' }, { type: 'strike' }),
  t('up', { type: 'superscript' }),
  t('down', { type: 'subscript' }),
  t('link', { type: 'link', attrs: { href: 'https://example.org' } }),
)))
write('quote-code', viaBinding({ type: 'blockquote', content: [p(t('said')), p(t('twice'))] }, { type: 'codeBlock', attrs: { language: 'js' }, content: [t('let x')] }))
write('emoji', viaBinding(p(t('Smile 😀 and 👩‍👩‍👧 family, 𝒜 letter, café'))))

// Values the editor cannot write, set straight on the Yjs types.
function direct (build) {
  const d = new Y.Doc()
  d.clientID = 4242
  build(d.getXmlFragment('prosemirror'))
  return Y.encodeStateAsUpdate(d)
}
function paraWith (f, runs) {
  const el = new Y.XmlElement('paragraph')
  f.insert(f.length, [el])
  const x = new Y.XmlText()
  el.insert(0, [x])
  let at = 0
  for (const [text, attrs] of runs) {
    x.insert(at, text, attrs)
    at += text.length
  }
}
write('insertion-values', direct(f => paraWith(f, [['a', { insertion: false }], ['b', { insertion: {} }], ['c', {}]])))
write('bold-values', direct(f => paraWith(f, [['a', { bold: false }], ['b', { bold: 0 }], ['c', { strong: {} }], ['d', { em: true, s: 'yes' }]])))
write('textstyle-values', direct(f => paraWith(f, [['n', { textStyle: { fontSize: 12, fontFamily: 'Serif' } }], ['s', { textStyle: { fontSize: '12pt' } }], ['x', { textStyle: 'big' }]])))
write('other-root', (() => {
  const d = new Y.Doc()
  const x = new Y.XmlText()
  d.getXmlFragment('notes').insert(0, [x])
  x.insert(0, 'Not the chapter')
  return Y.encodeStateAsUpdate(d)
})())
write('bare-text-top', direct(f => {
  const x = new Y.XmlText()
  f.insert(0, [x])
  x.insert(0, 'bare')
  const el = new Y.XmlElement('paragraph')
  f.insert(1, [el])
}))

// Long histories: many sessions, concurrent sessions merged, garbage
// collected deletions; and the same history as merged incremental updates.
{
  const { state, updates } = historyCase(20240601, { sessions: 12, edits: 25, concurrency: 0.4 })
  write('history', state)
  write('history-merged', Y.mergeUpdates(updates))
  const { state: nogc } = historyCase(77, { sessions: 6, edits: 20, gc: false })
  write('history-nogc', nogc)
}

// Other shared types by several clients (maps, arrays, texts with embeds,
// sub-documents, hooks, nested fragments), and concurrent inserts at one
// place of one text.
write('generic-types', genericCase(1234))
write('generic-types-2', genericCase(98765))
write('conflicts', conflictCase(4321))

// Hand-built updates.
const W = () => new UpdateWriter()
// A paragraph whose text "a😀b" loses the second half of the emoji: the cut
// pair becomes two replacement characters, the second one deleted.
write('split-surrogate-delete', W().client(1, 0, [
  item({ root: 'prosemirror' }, 7, typeRef(3, 'paragraph')),
  item({ parentId: [1, 0] }, 7, typeRef(6)),
  item({ parentId: [1, 1] }, 4, str('a😀b')),
]).toBytes([[1, [[4, 1]]]]))
write('concurrent-map', W()
  .client(7, 0, [item({ root: 'm', sub: 'k' }, 8, any(['seven']))])
  .client(3, 0, [item({ root: 'm', sub: 'k' }, 8, any(['three']))])
  .toBytes())
write('format-markers', W().client(1, 0, [
  item({ root: 't' }, 6, format('bold', 'true')),
  item({ origin: [1, 0] }, 4, str('Hello')),
  item({ origin: [1, 5] }, 6, format('bold', 'null')),
  item({ origin: [1, 6] }, 4, str(' world')),
]).toBytes())
write('skip-gap', W().client(1, 0, [item({ root: 'a' }, 8, any([1])), skip(2), item({ origin: [1, 0] }, 8, any([2]))]).toBytes())

console.log('fixtures written to ' + dir)

// Inserted blocks after blocks of each kind: main text joins the block
// before only where rejecting the split joins it.
const code = (...content) => ({ type: 'codeBlock', attrs: { language: null }, content })
const quote = (...content) => ({ type: 'blockquote', content })
const added = text => t(text, { type: 'insertion', attrs: change })
write('join-paragraphs', viaBinding(p(t('A')), pa(inserted, t('B')), pa(inserted, t('C'))))
write('join-after-list', viaBinding(bullet(li(p(t('x')))), pa(inserted, t('y'))))
write('join-after-heading', viaBinding({ type: 'heading', attrs: { level: 1 }, content: [t('Title')] }, pa(inserted, t(' rest'))))
write('join-code-plain', viaBinding(code(t('let x')), pa(inserted, t('y'), br, t('z'))))
write('join-code-bold', viaBinding(code(t('let x')), pa(inserted, t('y', { type: 'bold' }))))
write('join-code-inserted', viaBinding(code(t('let x')), pa(inserted, t('y'), added('new'))))
write('join-dropped', viaBinding(bullet(li(p(t('x')))), pa(inserted, added('new'), br), p(t('z'))))
write('join-kept-marker', viaBinding(bullet(li(p(t('x')))), pa(inserted, added('new'), { type: 'noteMarker', attrs: { commentId: 3, highlightLen: 0 } })))
write('join-lists-quotes', viaBinding(bullet(li(p(t('a')))), { ...ordered(li(p(t('b')))), attrs: inserted }, quote(p(t('c'))), { ...quote(p(t('d'))), attrs: inserted }))
write('join-code-into-paragraph', viaBinding(p(t('a')), { ...code(t('b\nc')), attrs: inserted }))

// Chapters for the mention scans and name detection (tests/commands/scanner.jsonl).
// `gap(n)` is n characters of lower-case prose with white space at both ends,
// so the distances between mentions are exact.
const gap = n => {
  const words = ['the', 'grey', 'sea', 'rolled', 'on', 'and', 'gulls', 'cried', 'over', 'harbour']
  let s = ' '
  for (let k = 0; s.length < n - 1; k++) s += words[k % words.length] + ' '
  return s.slice(0, n - 1) + ' '
}
// Anna alone three times, then twice 200 characters apart, then once 400 further.
write('scan-references', viaBinding(p(t('The rain, Anna said.' + gap(400) + 'Anna' + gap(400) + 'Anna' + gap(400) +
  'Anna' + gap(200) + 'Anna' + gap(400) + 'Anna slept.'))))
write('scan-counts', viaBinding(p(t('Anna met Tom and Annie.')), p(t('Tom\u2019s hat, Ghost and Anna.'))))
write('scan-detect', viaBinding(
  p(t('We met Mira Holt there. Later we met Mira Holt there. At last we met Mira Holt there.')),
  p(t('Zorn left. Zorn came back! Zorn? \u201cZorn,\u201d she said.')),
  p(t('She spoke of l\'Angleterre and of l\u2019Angleterre.')),
  p(t('and \u00c9 was there, and A too, and 5Bob came.')),
  p(t('then Quill went on. '.repeat(22).trim())),
))
write('scan-thousand', viaBinding(p(t('She said "go" and left.\t'.repeat(50).slice(0, 1000)))))
// The manuscript PDF's chapters: every kind of block and run it sets.
const bold = { type: 'bold' }
const italic = { type: 'italic' }
const h = (level, ...content) => ({ type: 'heading', attrs: { level }, content })
write('storm-elements', viaBinding(
  h(2, t('Before the Storm')),
  p(t('It was a '), t('dark', bold), t(' and '), t('stormy', italic), t(' '), t('night', bold, italic), t('.')),
  pa({ textAlign: 'center' }, t('A centred line')),
  pa({ textAlign: 'right' }, t('A right line')),
  pa({ textAlign: 'justify' }, t('A justified paragraph is set flush left like any other paragraph of the manuscript.')),
  p(t('Before the hard break'), br, t('after the hard break')),
  hr,
  bullet(li(p(t('Rain on the roof'))), li(p(t('Wind in the trees')))),
  ordered(li(p()), li(p(t('Second item'))), li(p(t('Third item')))),
  bullet(li(p(t('Outer item')), bullet(li(p(t('Nested item')))))),
  p(t('The main text')),
  pa(inserted, t(' goes on'), added('Inserted words'))
))
// Prose chapters whose plain text has every word the PDF shows, in order:
// no lists or hard breaks, which the plain text joins without a space.
for (const n of [1, 2]) {
  const r = rng(20261216 + n)
  const words = k => prose(r, k)
  write('storm-prose-' + n, viaBinding(
    h(1, t(words(3))),
    p(t(words(40) + ' '), t(words(5), bold), t(' ' + words(30))),
    p(t(words(12) + ' '), t(words(4), italic), t(' ' + words(50))),
    hr,
    pa({ textAlign: 'center' }, t(words(20))),
    pa({ textAlign: 'right' }, t(words(15))),
    p(t(words(90)))
  ))
}

// Time sections and state markers: flow text between `timeBreak` wrappers,
// markers before, inside and after them, a long section and an id that is
// not a number.
const tb = (label, ...content) => ({ type: 'timeBreak', ...(label === null ? {} : { attrs: { label } }), content })
const sm = id => ({ type: 'stateMarker', attrs: { stateId: id } })
write('ts-flow-wrapper-flow', viaBinding(p(t('Anna walks.'), sm(1)), tb('Years later', p(t('one')), p(t('two'))), p(t('End.'))))
write('ts-leading-wrapper', viaBinding(tb('Before', p(t('early'))), p(sm(5), t('Then.'))))
write('ts-two-wrappers', viaBinding(p(t('Start')), tb('A', p(t('x'))), p(), tb('B', p(t('y'), sm(7)))))
write('ts-trailing-wrapper', viaBinding(p(t('Start'), sm(3)), tb('Last', p(t('z'), sm(4)), p(sm(3)))))
write('ts-empty-paragraphs', viaBinding(p(), p()))
write('ts-long', viaBinding(p(t('  ' + 'abcde '.repeat(50)))))
write('ts-bad-id', viaBinding(p(t('a'), sm('12a'), sm('-4'), sm('99999999999999999999'), sm(8))))
