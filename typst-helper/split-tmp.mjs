import { NodeCompiler } from '@myriaddreamin/typst-ts-node-compiler';
import { createHash } from 'node:crypto';
const require_hash = b => createHash('sha1').update(b).digest('hex').slice(0,10);
import { readFileSync } from 'node:fs';
const ROOT = '/dev/null/qwl-bench';
const wrapper = [
  '#include "/main.typ"',
  '#context [#metadata(query(metadata).filter(m => m.has("label") and m.label != <qwl-readback>).map(m => {',
  '  let p = m.location().position()',
  '  (str(m.label), m.location().page(), p.x.pt(), p.y.pt())',
  '})) <qwl-readback>]', ''].join('\n');
const mode = process.argv[2];
const files = process.argv.slice(3);
const compiler = NodeCompiler.create({ workspace: ROOT });
function split(markup) {
  const marker = '\n#[#metadata(none) <qwl-ch-';
  const parts = markup.split(marker);
  const pre = parts[0];
  const chs = parts.slice(1).map(p => '#import "/pre.typ": *\n#[#metadata(none) <qwl-ch-' + p);
  return { pre, chs };
}
for (const file of files) {
  const markup = readFileSync(file, 'utf8');
  const t0 = performance.now();
  if (mode === 'split') {
    const { pre, chs } = split(markup);
    compiler.addSource(ROOT + '/pre.typ', pre);
    chs.forEach((c, i) => compiler.addSource(ROOT + `/c${i}.typ`, c));
    compiler.addSource(ROOT + '/main.typ', pre + chs.map((_, i) => `\n#include "/c${i}.typ"`).join('') + '\n');
  } else {
    compiler.addSource(ROOT + '/main.typ', markup);
  }
  compiler.addSource(ROOT + '/r.typ', wrapper);
  const res = compiler.compile({ mainFilePath: ROOT + '/r.typ' });
  const doc = res.result;
  if (!doc) { res.printErrors(); process.exit(1); }
  const t1 = performance.now();
  const rb = compiler.query(doc, { selector: '<qwl-readback>', field: 'value' });
  const t2 = performance.now();
  const pdf = compiler.pdf(doc, { pdfTags: false });
  const t3 = performance.now();
  compiler.evictCache(30);
  console.log(JSON.stringify({ file, pages: doc.numOfPages, compile: Math.round(t1 - t0), query: Math.round(t2 - t1), pdf: Math.round(t3 - t2), pdfSize: pdf.length, pdfHash: require_hash(pdf), rbHash: JSON.stringify(rb).length, rbSample: JSON.stringify(rb[0][0]) + JSON.stringify(rb[0][rb[0].length-1]) }));
}
