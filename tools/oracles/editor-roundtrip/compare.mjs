// Compares what the back end's reader makes of each scripted session's
// bytes (`quirewell-cli doc text|words`) with the editor's own readings and
// with the text of the chapter's EPUB body (tags removed, references
// decoded, white space ignored: the body's blocks are not the reader's),
// and the editor's schema with the oracle's copy of it. Prints one line per
// difference and "N passed, M failed".
//   node compare.mjs OUT_DIR QUIREWELL_CLI [ORACLE_SCHEMA_JSON]
import { execFileSync } from 'node:child_process'
import { readdirSync, readFileSync, existsSync } from 'node:fs'
import path from 'node:path'

const [dir, cli, oracleShape] = process.argv.slice(2)
let passed = 0
let failed = 0
// The text an HTML fragment shows, without any white space.
const REFS = { nbsp: '\u00a0', lt: '<', gt: '>', quot: '"', amp: '&' }
const htmlText = (html) =>
  html
    .replace(/<[^>]*>/g, '')
    .replace(/&(?:#(\d+)|#x([0-9a-f]+)|(nbsp|lt|gt|quot|amp));/gi, (_, dec, hex, name) =>
      dec ? String.fromCodePoint(Number(dec)) : hex ? String.fromCodePoint(parseInt(hex, 16)) : REFS[name])
    .replace(/\s/gu, '')
const bare = (text) => text.replace(/\s/gu, '')

const fail = (what) => {
  failed++
  console.log(`FAIL ${what}`)
}

for (const name of readdirSync(dir).filter((f) => f.endsWith('.ydoc')).sort()) {
  const file = path.join(dir, name)
  const expected = JSON.parse(readFileSync(file.replace(/\.ydoc$/, '.json'), 'utf8'))
  let text, words
  try {
    text = execFileSync(cli, ['doc', 'text', file], { encoding: 'utf8' })
    words = Number(execFileSync(cli, ['doc', 'words', file], { encoding: 'utf8' }).trim())
  } catch (e) {
    fail(`${name}: the reader refused the document: ${e.stderr ?? e}`)
    continue
  }
  if (text !== expected.text) fail(`${name}: plain text ${JSON.stringify(text)} != editor ${JSON.stringify(expected.text)}`)
  else if (words !== expected.words) fail(`${name}: ${words} words != editor ${expected.words}`)
  else if (expected.html !== undefined && htmlText(expected.html) !== bare(text))
    fail(`${name}: EPUB body text ${JSON.stringify(htmlText(expected.html))} != ${JSON.stringify(bare(text))}`)
  else passed++
}

if (oracleShape && existsSync(oracleShape)) {
  const mine = readFileSync(path.join(dir, 'editor-schema.json'), 'utf8')
  const theirs = readFileSync(oracleShape, 'utf8')
  if (JSON.stringify(JSON.parse(mine)) === JSON.stringify(JSON.parse(theirs))) passed++
  else fail('the editor schema differs from the oracle copy (tools/oracles/yjs-oracle/schema.mjs)')
}

console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 && passed > 0 ? 0 : 1)
