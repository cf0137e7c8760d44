// buildEpubRequest in headless Chromium for a 60-chapter, 150,000-word book:
// the front end's export modules bundled for the browser, the chapters
// written as the editor stores them, the request built with an empty
// chapter cache (cold) and again from the cache. Goals: cold under 1 s,
// from the cache under 50 ms. The Word document of the same book, from the
// stored chapters to its packed bytes: under 2 s. Uses the playwright-core of tests/e2e and
// Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(path.join(frontend, 'node_modules/vite/dist/node/index.js'));
const { tsModules } = await import(path.join(frontend, 'scripts/ts-modules.mjs'));
const runs = Number(process.env.QWL_BENCH_RUNS ?? 5);
const CHAPTERS = 60;
const WORDS = 150_000;

// Chapters of prose in paragraphs of 60 to 120 words, with some italics and
// a scene break now and then, stored as the editor stores them.
async function chapters() {
  const modules = await tsModules();
  try {
    const { chapterBytes } = await modules.load('/src/lib/export/testing.ts');
    const vocab = 'the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into its than some time only down over before any little made our like other then upon see man'.split(' ');
    let seed = 11;
    const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const out = [];
    for (let c = 0; c < CHAPTERS; c++) {
      const content = [];
      let count = 0;
      while (count < WORDS / CHAPTERS) {
        const n = 60 + rand(60);
        const words = [];
        for (let i = 0; i < n; i++) words.push(vocab[rand(vocab.length)] + (rand(12) === 0 ? '.' : ''));
        const cut = rand(n);
        content.push({
          type: 'paragraph',
          content: [
            { type: 'text', text: words.slice(0, cut).join(' ') + ' ' },
            { type: 'text', text: words.slice(cut).join(' '), marks: rand(4) === 0 ? [{ type: 'italic' }] : undefined }
          ]
        });
        if (rand(20) === 0) content.push({ type: 'horizontalRule' });
        count += n;
      }
      out.push({ id: c + 1, title: `Chapter ${c + 1}`, subtitle: null, updated_at: '2024-01-01 00:00:00', content: Array.from(chapterBytes(content)), chapter_image_id: null, exclude_from_numbering: false, use_title_as_number: false });
    }
    return out;
  } finally {
    await modules.close();
  }
}

// The export modules as one script that sets window.QwlEpub.
async function bundle() {
  const entry = path.join(root, 'bench/export/epub_request_entry.ts');
  const result = await build({
    configFile: false,
    root: frontend,
    logLevel: 'error',
    resolve: { alias: { $lib: path.join(frontend, 'src/lib') } },
    build: { write: false, minify: true, lib: { entry, formats: ['iife'], name: 'QwlEpub' } }
  });
  const output = (Array.isArray(result) ? result[0] : result).output;
  return output.find((o) => o.type === 'chunk').code;
}

const [code, book] = await Promise.all([bundle(), chapters()]);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
let result;
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: code });
  result = await page.evaluate(
    async ({ chapters, runs }) => {
      const { buildEpubRequest, clearChapterHtmlCache, buildDocx, chapterExportHtml } = window.QwlEpub;
      const source = {
        profile: {
          id: 1, font_body: 'Georgia', font_size_pt: 11, line_spacing: 1.4, typography_json: '{}',
          chapter_headings_json: '{"number_enabled":true,"number_format":"chapter_word"}',
          paragraph_json: '{"drop_cap_enabled":true,"small_caps_enabled":true,"small_caps_words":4,"apply_when":"both"}',
          headings_json: '{}', breaks_json: '{"style":"image","image_id":3}'
        },
        chapters: chapters.map((c) => ({ ...c, content: Uint8Array.from(c.content) })),
        pages: [{ id: 1, page_role: 'toc', title: 'Contents', content: '', position: 'front', ebook_metadata_tag: 'toc' }],
        exclusions: []
      };
      const meta = { title: 'Bench', author: 'A', language: 'en', description: '' };
      const cold = [];
      const warm = [];
      let size = 0;
      for (let i = 0; i < runs; i++) {
        clearChapterHtmlCache();
        let t = performance.now();
        const r = buildEpubRequest(source, meta, 'none');
        cold.push(performance.now() - t);
        size = r.chapters.reduce((n, c) => n + c.html.length, 0);
        t = performance.now();
        buildEpubRequest(source, meta, 'none');
        warm.push(performance.now() - t);
      }
      const docx = [];
      let docxSize = 0;
      for (let i = 0; i < runs; i++) {
        const t = performance.now();
        const bytes = await buildDocx(
          source.chapters.map((c) => ({ title: c.title, content: chapterExportHtml(c.content) })),
          'Bench'
        );
        docx.push(performance.now() - t);
        docxSize = bytes.length;
      }
      return { cold, warm, size, docx, docxSize };
    },
    { chapters: book, runs }
  );
} finally {
  await browser.close();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cold = median(result.cold);
const warm = median(result.warm);
console.log(`buildEpubRequest, ${CHAPTERS} chapters, ${WORDS} words (${(result.size / 1e6).toFixed(2)} MB of XHTML), ${runs} runs`);
console.log(`  cold (empty chapter cache): median ${cold.toFixed(1)} ms, max ${Math.max(...result.cold).toFixed(1)} ms (goal < 1000 ms) ${cold < 1000 ? 'ok' : 'OVER'}`);
console.log(`  from the cache:             median ${warm.toFixed(1)} ms, max ${Math.max(...result.warm).toFixed(1)} ms (goal < 50 ms) ${warm < 50 ? 'ok' : 'OVER'}`);
const docx = median(result.docx);
console.log(`Word document of the same book (${(result.docxSize / 1e6).toFixed(2)} MB), ${runs} runs`);
console.log(`  built from the stored chapters: median ${docx.toFixed(1)} ms, max ${Math.max(...result.docx).toFixed(1)} ms (goal < 2000 ms) ${docx < 2000 ? 'ok' : 'OVER'}`);
process.exit(cold < 1000 && warm < 50 && docx < 2000 ? 0 : 1);
