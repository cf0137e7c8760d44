#!/usr/bin/env node
// Chapter documents written through the real `yjs` and the editor's binding
// from plain text, for tools/oracles/make-manuscript, the analysis fixtures and the
// benchmarks.
//
//   node manuscript.mjs commands IN.txt OUT.qwl   command lines for `quirewell-cli run`
//   node manuscript.mjs document OUT.bin PARA...  one chapter document of these paragraphs
//                                                 (an empty argument is an empty paragraph)
//
// Text format: a line "# Title" starts a chapter, blank lines separate
// paragraphs, a paragraph's lines are joined with one space. Text before the
// first title goes to a chapter titled "Untitled".
import fs from 'fs'
import { schema } from './schema.mjs'
import { Session } from './editor.mjs'

let clientCount = 0
export function chapterDocument (paragraphs) {
  const content = paragraphs.map(text => ({ type: 'paragraph', content: text === '' ? [] : [{ type: 'text', text }] }))
  const ses = new Session(new Uint8Array(), 5000 + clientCount++)
  ses.write(schema.nodeFromJSON({ type: 'doc', content }))
  return ses.state()
}

export function parseManuscript (text) {
  const chapters = []
  let current = null
  let para = []
  const endPara = () => {
    if (para.length) {
      if (!current) { current = { title: 'Untitled', paragraphs: [] }; chapters.push(current) }
      current.paragraphs.push(para.join(' '))
    }
    para = []
  }
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim()
    if (raw.startsWith('# ')) {
      endPara()
      current = { title: raw.slice(2).trim(), paragraphs: [] }
      chapters.push(current)
    } else if (line === '') {
      endPara()
    } else {
      para.push(line)
    }
  }
  endPara()
  return chapters
}

const [mode, ...args] = process.argv.slice(2)
if (mode === 'commands') {
  const [input, output] = args
  const out = process.stdout
  const line = (cmd, a) => out.write(JSON.stringify({ cmd, args: a }) + '\n')
  line('open_project', { filepath: output })
  line('set_backup_interval', { minutes: 0 })
  parseManuscript(fs.readFileSync(input, 'utf8')).forEach((ch, i) => {
    // A new project file numbers its chapters from 1.
    line('add_chapter', { title: ch.title })
    line('update_chapter_content', { id: i + 1, content: Array.from(chapterDocument(ch.paragraphs)) })
  })
  line('close_project', {})
} else if (mode === 'document') {
  const [output, ...paragraphs] = args
  fs.writeFileSync(output, chapterDocument(paragraphs))
} else if (mode !== undefined) {
  console.error('usage: manuscript.mjs commands IN.txt OUT.qwl | document OUT.bin PARA...')
  process.exit(2)
}
