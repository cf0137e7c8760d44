// The engine alone in Node, for bench/format/typeset.sh: one fresh compiler typesets
// each markup file in turn, as the back end's helper does for a preview and
// then its widow-fitting passes, and times compile, label read-back and PDF
// separately. Prints one JSON line: a list of {pages, compile_ms, query_ms,
// pdf_ms, total_ms} in the order of the files.
//   node bench/format/typeset_node.mjs FIRST.typ [NEXT.typ ...]
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(new URL('../../typst-helper/helper.js', import.meta.url));
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

const ROOT = '/dev/null/qwl-bench';
// The same read-back wrapper as bench/format/typst_node.mjs and the helper.
const wrapper = [
  '#include "/main.typ"',
  '#context [#metadata(query(metadata).filter(m => m.has("label") and m.label != <qwl-readback>).map(m => {',
  '  let p = m.location().position()',
  '  (str(m.label), m.location().page(), p.x.pt(), p.y.pt())',
  '})) <qwl-readback>]',
  '',
].join('\n');

const compiler = NodeCompiler.create({ workspace: ROOT });
compiler.addSource(ROOT + '/main.typ', 'start\n');
compiler.compile({ mainFilePath: ROOT + '/main.typ' });
const out = [];
for (const file of process.argv.slice(2)) {
  const markup = readFileSync(file, 'utf8');
  const t0 = performance.now();
  compiler.addSource(ROOT + '/main.typ', markup);
  compiler.addSource(ROOT + '/r.typ', wrapper);
  const doc = compiler.compile({ mainFilePath: ROOT + '/r.typ' }).result;
  const t1 = performance.now();
  compiler.query(doc, { selector: '<qwl-readback>', field: 'value' });
  const t2 = performance.now();
  compiler.pdf(doc, { pdfTags: false });
  const t3 = performance.now();
  compiler.evictCache(30);
  out.push({ pages: doc.numOfPages, compile_ms: t1 - t0, query_ms: t2 - t1, pdf_ms: t3 - t2, total_ms: t3 - t0 });
}
console.log(JSON.stringify(out));
