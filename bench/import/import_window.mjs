// The import window against `quirewell-cli serve` in headless Chromium, on a
// generated DOCX of 40 chapters of 3,750 words (a level-one heading each,
// paragraphs of 25 to 100 words, some words italic or bold: about 2,400
// blocks). Per run: the time from navigation start (the window opened on the
// chosen file) until the preview is usable (the reply's breaks counted in
// the top bar and the manuscript's first blocks on screen; the window draws
// the blocks near its view), then the time from the click on the import
// button until the window asks to close (40 chapters added and their
// documents built and stored). Goals: usable preview under 2 s, build under 5 s.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 3);

const corpus = path.join(build, 'bench-corpus', 'import');
const docx = path.join(corpus, 'window-150k-40.docx');
const CHAPTERS = 40;
if (!existsSync(docx)) {
  mkdirSync(corpus, { recursive: true });
  execFileSync('python3', ['-c', `
import random, sys, zipfile
from xml.sax.saxutils import escape
rng = random.Random(11)
words = ("the a of and to in was she he it that his her had with for on at as but not they by from "
         "lighthouse harbour tide river winter letter candle mirror orchard silence window morning evening "
         "remembered whispered carried walked answered waited listened wondered returned followed").split()
def run(text, flag=""):
    return '<w:r>%s<w:t xml:space="preserve">%s</w:t></w:r>' % (flag, escape(text))
body = []
for ch in range(1, 41):
    body.append('<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>%s</w:p>' % run("Chapter %d" % ch))
    left = 3750
    while left > 0:
        n = min(left, rng.randint(25, 100))
        runs, plain = [], []
        for i in range(n):
            w = rng.choice(words) + " "
            r = rng.random()
            if r < 0.03:
                runs.append(run(" ".join(plain) + " " if plain else ""))
                plain = []
                runs.append(run(w, "<w:rPr><w:i/></w:rPr>" if r < 0.02 else "<w:rPr><w:b/></w:rPr>"))
            else:
                plain.append(w.strip())
        runs.append(run(" ".join(plain) + "."))
        body.append("<w:p>%s</w:p>" % "".join(x for x in runs if "></w:t>" not in x))
        left -= n
doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document '
       'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>%s</w:body></w:document>' % "".join(body))
types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/></Types>')
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", types)
    z.writestr("word/document.xml", doc)
`, docx]);
}

const host = await startBenchHost(build, 'qwl-import-window-', []);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const ready = [];
const built = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
    await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
    const page = await context.newPage();
    const label = `import-${i + 1}`;
    await page.goto(`${host.origin}/import?path=${encodeURIComponent(docx)}&qwl_window=${label}`);
    await page.waitForFunction((n) => document.querySelector('.top-bar .count')?.textContent === `${n} chapters` && document.querySelector('#blk-0'), CHAPTERS, {
      polling: 'raf',
      timeout: 60_000
    });
    ready.push(await page.evaluate(() => performance.now()));
    const drawn = await page.locator('.block').count();
    const blocks = await page.evaluate(async (file) => {
      const h = window.__QWL_HOST__;
      const r = await fetch(`${h.ipcBase}/__ipc/parse_import_file`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': h.token, 'X-Qwl-Window': h.label },
        body: JSON.stringify({ path: file, method: 'auto' })
      });
      return (await r.json()).blocks.length;
    }, docx);
    await page.locator('.title-field').fill(`Bench run ${i + 1}`);
    const closed = page.waitForRequest((r) => decodeURIComponent(r.url()).endsWith('/__ipc/plugin:window|close'), { timeout: 120_000 });
    const t0 = Date.now();
    await page.getByRole('button', { name: `Import ${CHAPTERS} chapters` }).click();
    await closed;
    built.push(Date.now() - t0);
    if (i === 0) console.log(`manuscript: ${blocks} blocks (${drawn} in the page at first), ${CHAPTERS} breaks`);
    await context.close();
  }
} finally {
  await browser.close();
  host.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const verdict = (ok) => (ok ? 'met' : 'NOT MET');
console.log(`usable preview after the window's page starts loading, ${runs} runs: median ${median(ready).toFixed(0)} ms (max ${Math.max(...ready).toFixed(0)})  goal < 2000 ms: ${verdict(median(ready) < 2000)}`);
console.log(`build of ${CHAPTERS} chapters, ${runs} runs: median ${median(built).toFixed(0)} ms (max ${Math.max(...built).toFixed(0)})  goal < 5000 ms: ${verdict(median(built) < 5000)}`);
