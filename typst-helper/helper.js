// The typesetting engine's helper process. The back end starts it on first need
// and talks to it over stdin/stdout, one request at a time. Every message in
// either direction is a frame:
//
//   u32 little-endian length of a JSON header, the header (UTF-8), then the raw
//   payloads the header lists in "sizes", back to back.
//
// Markup, images, fonts and the PDF travel as raw payloads, never as base64.
// The helper ends when its stdin closes. It never reads the book from disk:
// the main source lives under a root that cannot exist on any file system, so
// the only files the engine can read are the images and the program's own
// Typst modules handed over with a request and the packages the back end has
// already prepared in the engine's package folder.
'use strict';

const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

// The book's root is a path that does not exist, in a folder of the back end's
// own (or below /dev/null, where nothing can ever exist): nothing on disk is
// reachable through it. The back end names it in the first request.
let ROOT = '/dev/null/qwl-book';
let MAIN = ROOT + '/main.typ';
let READBACK = ROOT + '/.qwl-readback.typ';

// The wrapper includes the book's source unchanged, so errors keep the line
// numbers of main.typ, and appends one introspection element that lists every
// labelled metadata element before it with its position. A trailing element
// of that kind adds no page, not even after a final page break. The list is
// built with as little of the engine's script per element as will do (each
// element's label and position as they are, no filtering closure): it runs
// for every labelled paragraph of the book on every compile. The document's
// date is none, so the PDF carries no creation or modification time and the
// same book always gives the same bytes.
const READBACK_SOURCE = [
  '#set document(date: none)',
  '#include "/main.typ"',
  '#context [#metadata(query(selector(metadata).before(here())).map(m => if m.has("label") {',
  '  (m.label, m.location().position())',
  '})) <qwl-readback>]',
  '',
].join('\n');

// The read-back list as the back end takes it: [label, page, x, y], the label
// without its angle brackets, x and y in points.
function labelsOf(list) {
  const out = [];
  for (const e of Array.isArray(list) ? list : []) {
    if (!Array.isArray(e) || e.length !== 2 || typeof e[0] !== 'string' || !e[1]) continue;
    const label = /^<(.*)>$/.exec(e[0]);
    const { page, x, y } = e[1];
    const pt = (v) => (typeof v === 'string' && v.endsWith('pt') ? Number(v.slice(0, -2)) : NaN);
    if (!label || !Number.isInteger(page) || !Number.isFinite(pt(x)) || !Number.isFinite(pt(y))) continue;
    out.push([label[1], page, pt(x), pt(y)]);
  }
  return out;
}

let compiler = null;
let lastDoc = null;

// A book arrives as one markup text, and the back end says where its chapters
// begin. Each chapter goes to the engine as a file of its own, included by
// main.typ in place, with the markup before the first chapter (the book's
// definitions) imported at its head on the same line, so line numbers inside
// a chapter file are those of main.typ. The engine numbers the syntax of each
// file apart: a change in one chapter then leaves every other chapter's
// layout for it to reuse, where one large file would have much of the book
// laid out again. The document is the same either way.
const PRE_FILE = '/.qwl-pre.typ';
const PART_PREFIX = '#import "' + PRE_FILE + '": *;';
const partFile = (k) => '/.qwl-part-' + k + '.typ';
let partLines = [];  // main.typ's line of each chapter file's first line

// The chapter starts of a request, or null when they do not mark line starts
// strictly inside the markup in ascending order.
function chapterStarts(header, buf) {
  const parts = header.parts;
  if (!Array.isArray(parts) || parts.length === 0) return null;
  let last = 0;
  for (const at of parts) {
    if (!Number.isSafeInteger(at) || at <= last || at >= buf.length || buf[at - 1] !== 0x0a) return null;
    last = at;
  }
  return parts;
}

function addBook(buf, starts) {
  partLines = [];
  if (!starts) {
    compiler.addSource(MAIN, buf.toString('utf8'));
    return;
  }
  const pre = buf.subarray(0, starts[0]).toString('utf8');
  let main = pre;
  let line = 0;
  let counted = 0;
  for (let k = 0; k < starts.length; k++) {
    const end = k + 1 < starts.length ? starts[k + 1] : buf.length;
    for (let i = counted; i < starts[k]; i++) if (buf[i] === 0x0a) line++;
    counted = starts[k];
    partLines.push(line);
    compiler.addSource(ROOT + partFile(k), PART_PREFIX + buf.subarray(starts[k], end).toString('utf8'));
    main += '#include "' + partFile(k) + '"\n';
  }
  compiler.addSource(ROOT + PRE_FILE, pre);
  compiler.addSource(MAIN, main);
}

// A diagnostic in a chapter file or in the imported definitions is told at
// its place in main.typ; the same one reached both ways is told once.
function placeInMain(list) {
  const seen = new Set();
  const out = [];
  for (const d of list) {
    const m = /\/\.qwl-(pre|part-(\d+))\.typ$/.exec(d.path);
    if (m && !d.package) {
      const base = d.path.slice(0, d.path.length - m[0].length);
      if (m[2] !== undefined) {
        const k = Number(m[2]);
        if (k < partLines.length && d.line !== null) {
          if (d.line === 0 && d.column !== null) d.column = Math.max(0, d.column - PART_PREFIX.length);
          d.line += partLines[k];
        }
      }
      d.path = base + '/main.typ';
    }
    const key = JSON.stringify([d.message, d.path, d.package, d.severity, d.line, d.column]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(d);
  }
  return out;
}

function send(header, payloads = []) {
  header.sizes = payloads.map((p) => p.length);
  const json = Buffer.from(JSON.stringify(header), 'utf8');
  const len = Buffer.alloc(4);
  len.writeUInt32LE(json.length, 0);
  process.stdout.write(Buffer.concat([len, json, ...payloads]));
}

function diagnosticsOf(error) {
  // The full diagnostics carry ranges; the short ones do not.
  let list = [];
  try {
    list = compiler.fetchDiagnostics(error);
  } catch (e) {
    list = error.shortDiagnostics || [];
  }
  return placeInMain(list.map((d) => ({
    message: String(d.message),
    path: d.path || '',
    package: d.package || '',
    severity: d.severity,
    line: d.range ? d.range.start.line : null,
    column: d.range ? d.range.start.character : null,
  })));
}

function init(header, payloads) {
  const t0 = process.hrtime.bigint();
  if (typeof header.root === 'string' && header.root.startsWith('/')) {
    ROOT = header.root;
    MAIN = ROOT + '/main.typ';
    READBACK = ROOT + '/.qwl-readback.typ';
  }
  // The engine searches the system font folders itself; the embedded faces
  // come after those.
  compiler = NodeCompiler.create({ workspace: ROOT, fontArgs: [{ fontBlobs: payloads }] });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  send({ ok: true, ms });
}

function compile(header, payloads) {
  const t0 = process.hrtime.bigint();
  compiler.resetShadow();
  const images = header.images || [];
  for (let i = 0; i < images.length; i++) compiler.mapShadow(ROOT + images[i], payloads[i + 1]);
  // The program's own Typst modules (the drop cap) the markup imports, under
  // the book's root like the images: nothing is fetched for them.
  const modules = header.modules || [];
  for (let i = 0; i < modules.length; i++) {
    if (typeof modules[i] !== 'string' || !/^\/qwl\/[a-z0-9_-]+\.typ$/.test(modules[i])) continue;
    compiler.mapShadow(ROOT + modules[i], payloads[1 + images.length + i]);
  }
  addBook(payloads[0], chapterStarts(header, payloads[0]));
  compiler.addSource(READBACK, READBACK_SOURCE);
  // "bare" compiles main.typ alone (the check that the wrapper adds no page).
  const result = compiler.compile({ mainFilePath: header.bare ? MAIN : READBACK });
  const t1 = process.hrtime.bigint();
  const error = result.takeDiagnostics();
  const doc = result.result;
  if (!doc || result.hasError()) {
    lastDoc = null;
    send({ ok: false, diagnostics: error ? diagnosticsOf(error) : [{ message: 'compilation failed' }] });
    return;
  }
  // Warnings do not fail a compile; they travel with the answer (a family
  // the engine does not know, for one, is only a warning).
  const warned = result.takeWarnings();
  const warnings = warned ? diagnosticsOf(warned).map((d) => d.message) : [];
  const labels = header.bare ? [] : labelsOf(compiler.query(doc, { selector: '<qwl-readback>', field: 'value' })[0]);
  const t2 = process.hrtime.bigint();
  // No creation date, no tagged structure: the same book gives the same bytes.
  const pdf = compiler.pdf(doc, { pdfTags: false });
  const t3 = process.hrtime.bigint();
  lastDoc = doc;
  // Old memoised layouts are of no use to the next book.
  compiler.evictCache(30);
  send(
    {
      ok: true,
      pages: doc.numOfPages,
      labels,
      warnings,
      compile_ms: Number(t1 - t0) / 1e6,
      query_ms: Number(t2 - t1) / 1e6,
      pdf_ms: Number(t3 - t2) / 1e6,
    },
    [pdf],
  );
}

function svg() {
  if (!lastDoc) return send({ ok: false, message: 'No compiled document' });
  send({ ok: true }, [Buffer.from(compiler.plainSvg(lastDoc), 'utf8')]);
}

function handle(header, payloads) {
  try {
    if (header.op === 'init') return init(header, payloads);
    if (!compiler) return send({ ok: false, message: 'the engine was not initialised' });
    if (header.op === 'compile') return compile(header, payloads);
    if (header.op === 'svg') return svg();
    send({ ok: false, message: `unknown request ${String(header.op)}` });
  } catch (e) {
    send({ ok: false, message: String((e && e.message) || e) });
  }
}

// Frames may arrive split or joined in any way. Chunks are kept as they come
// and joined once per part, so a large request (a book with many images) is
// not copied again for every chunk.
const chunks = [];
let have = 0;

function take(n) {
  const parts = [];
  let left = n;
  while (left > 0) {
    const c = chunks[0];
    if (c.length <= left) {
      parts.push(c);
      chunks.shift();
      left -= c.length;
    } else {
      parts.push(c.subarray(0, left));
      chunks[0] = c.subarray(left);
      left = 0;
    }
  }
  have -= n;
  return parts.length === 1 ? parts[0] : Buffer.concat(parts, n);
}

let need = 4;
let stage = 'length';
let header = null;
process.stdin.on('data', (chunk) => {
  chunks.push(chunk);
  have += chunk.length;
  while (have >= need) {
    if (stage === 'length') {
      need = take(4).readUInt32LE(0);
      stage = 'header';
    } else if (stage === 'header') {
      header = JSON.parse(take(need).toString('utf8'));
      need = (header.sizes || []).reduce((a, b) => a + b, 0);
      stage = 'body';
    } else {
      const body = take(need);
      const payloads = [];
      let at = 0;
      for (const size of header.sizes || []) {
        payloads.push(body.subarray(at, at + size));
        at += size;
      }
      const h = header;
      need = 4;
      stage = 'length';
      header = null;
      handle(h, payloads);
    }
  }
});
process.stdin.on('end', () => process.exit(0));
