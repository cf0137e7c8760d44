// The engine alone in Node doing what the back end asks of it for one compile:
// the wrapper that reads labels back, compile, the label query and the PDF.
// Prints the median of the runs as JSON.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(new URL('../../typst-helper/helper.js', import.meta.url));
const { NodeCompiler } = require('@myriaddreamin/typst-ts-node-compiler');

const file = process.argv[2];
const runs = Number(process.argv[3] || 5);
const markup = readFileSync(file, 'utf8');
const ROOT = '/dev/null/qwl-bench';
const wrapper = [
  '#include "/main.typ"',
  '#context [#metadata(query(metadata).filter(m => m.has("label") and m.label != <qwl-readback>).map(m => {',
  '  let p = m.location().position()',
  '  (str(m.label), m.location().page(), p.x.pt(), p.y.pt())',
  '})) <qwl-readback>]',
  '',
].join('\n');

let t = performance.now();
const compiler = NodeCompiler.create({ workspace: ROOT });
const startMs = performance.now() - t;
compiler.addSource(ROOT + '/main.typ', 'start\n');
compiler.compile({ mainFilePath: ROOT + '/main.typ' });
const times = [];
let pages = 0;
let labels = 0;
for (let i = 0; i < runs; i++) {
  t = performance.now();
  compiler.addSource(ROOT + '/main.typ', markup);
  compiler.addSource(ROOT + '/r.typ', wrapper);
  const r = compiler.compile({ mainFilePath: ROOT + '/r.typ' });
  const doc = r.result;
  labels = compiler.query(doc, { selector: '<qwl-readback>', field: 'value' })[0].length;
  compiler.pdf(doc, { pdfTags: false });
  compiler.evictCache(30);
  times.push(performance.now() - t);
  pages = doc.numOfPages;
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ pages, labels, start_ms: startMs, median_ms: times[Math.floor(times.length / 2)] }));
