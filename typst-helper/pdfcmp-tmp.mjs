import { NodeCompiler } from '@myriaddreamin/typst-ts-node-compiler';
import { readFileSync, writeFileSync } from 'node:fs';
const ROOT = '/dev/null/qwl-bench';
const mode = process.argv[2], file = process.argv[3], out = process.argv[4];
const compiler = NodeCompiler.create({ workspace: ROOT });
const markup = readFileSync(file, 'utf8');
if (mode === 'split') {
  const marker = '\n#[#metadata(none) <qwl-ch-';
  const parts = markup.split(marker);
  const pre = parts[0];
  const chs = parts.slice(1).map(p => '#import "/pre.typ": *\n#[#metadata(none) <qwl-ch-' + p);
  compiler.addSource(ROOT + '/pre.typ', pre);
  chs.forEach((c, i) => compiler.addSource(ROOT + `/c${i}.typ`, c));
  compiler.addSource(ROOT + '/main.typ', pre + chs.map((_, i) => `\n#include "/c${i}.typ"`).join('') + '\n');
} else compiler.addSource(ROOT + '/main.typ', markup);
const doc = compiler.compile({ mainFilePath: ROOT + '/main.typ' }).result;
writeFileSync(out, compiler.pdf(doc, { pdfTags: false, creationTimestamp: 0 }));
