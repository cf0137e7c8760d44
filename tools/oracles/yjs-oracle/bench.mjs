#!/usr/bin/env node
// The JavaScript side of the reader benchmark: for every chapter file of a
// corpus, a new document, the update applied, and the chapter plain text read
// through toArray/toDelta (the same rule as the back end). Prints the median
// time for the whole manuscript over several runs, after warm-up runs, as
// JSON: {"median_ms", "min_ms", "runs", "chapters", "chars"}.
//   node bench.mjs DIR [--runs N]
import fs from 'fs'
import path from 'path'
import * as Y from 'yjs'
import { plainText } from './rules.mjs'

const dir = process.argv[2]
const runsArg = process.argv.indexOf('--runs')
const runs = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 20
const files = fs.readdirSync(dir).filter(f => f.endsWith('.bin')).sort()
const chapters = files.map(f => new Uint8Array(fs.readFileSync(path.join(dir, f))))

function manuscript () {
  let chars = 0
  for (const bytes of chapters) {
    const doc = new Y.Doc()
    Y.applyUpdate(doc, bytes)
    chars += plainText(doc).length
    doc.destroy()
  }
  return chars
}

let chars = 0
for (let i = 0; i < 5; i++) chars = manuscript()
const times = []
for (let i = 0; i < runs; i++) {
  const t0 = process.hrtime.bigint()
  manuscript()
  times.push(Number(process.hrtime.bigint() - t0) / 1e6)
}
times.sort((a, b) => a - b)
console.log(JSON.stringify({ median_ms: times[Math.floor(times.length / 2)], min_ms: times[0], runs, chapters: chapters.length, chars }))
