// The two exports a writer waits on, driven through the real pages in
// headless Chromium against `quirewell-cli serve`, on a book of 60 chapters
// and 150,000 words:
//   EPUB: the format page's Export mode on the "Ebook" profile, from the
//     click on "Export EPUB" until the save dialog is asked (the request
//     built, `export_epub`, `validate_epub_bytes`). Goal: under 2 s.
//   DOCX: the project's export menu, from the click on "Word (.docx)" until
//     the save dialog is asked (autosave flush, `get_chapters`, the chapters
//     converted and the document packed). Goal: under 2 s. The time until
//     the file is written (the success toast) is shown beside it.
// The moment the dialog is asked is when the page sends the dialog module's
// `save` call; the scripted dialog answers a path in a scratch folder
// (QWL_BENCH_KEEP=1 keeps the files). Each page is freshly loaded before its
// runs, so the first run of each starts with empty caches.
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { copyFileSync, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 5);
const book = process.argv[2];
const GOAL = 2000;

// Every page-side timestamp of a dialog `save` call, and of every click the
// benchmark makes (recorded in the page so both share one clock).
function instrument() {
  window.__saveAsked = [];
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = decodeURIComponent(typeof input === 'string' ? input : input.url);
    if (url.endsWith('/__ipc/plugin:dialog|save')) window.__saveAsked.push(performance.now());
    return fetch0(input, init);
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const host = await startBenchHost(build, 'qwl-export-flows-', []);
copyFileSync(book, path.join(host.projects, 'book.qwl'));
const out = mkdtempSync(path.join(tmpdir(), 'qwl-export-flows-out-'));
const answer = (paths) =>
  fetch(`${host.origin}/__test/dialog-answers`, { method: 'POST', headers: { 'X-Qwl-Token': host.token }, body: JSON.stringify(paths) });

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});

/** Clicks `target` and waits for the run's toast; the click-to-dialog and click-to-toast times. */
async function timed(page, target, toast, file) {
  rmSync(file, { force: true });
  await answer([file]);
  const before = await page.evaluate(() => window.__saveAsked.length);
  const clicked = await target.evaluate((el) => {
    const t = performance.now();
    el.click();
    return t;
  });
  await page.locator('.toast-item .toast-message', { hasText: toast }).last().waitFor({ timeout: 120_000 });
  const toasted = await page.evaluate(() => performance.now());
  const asked = await page.evaluate((n) => window.__saveAsked[n], before);
  if (asked === undefined || !existsSync(file)) throw new Error(`no save dialog or no file for ${path.basename(file)}`);
  // Clear the toasts so the next run waits for its own.
  await page.evaluate(() => document.querySelectorAll('.toast-item').forEach((t) => t.remove()));
  return { dialog: asked - clicked, written: toasted - clicked, size: statSync(file).size };
}

const epub = [];
const docx = [];
let sizes = {};
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));

  // DOCX from the project page's export menu.
  await page.goto(`${host.origin}/project/book.qwl`);
  await page.locator('.chapter-list').waitFor({ timeout: 60_000 });
  for (let i = 0; i < runs; i++) {
    await page.locator('.project-nav').getByRole('button', { name: 'Export' }).click();
    const r = await timed(page, page.getByRole('menuitem', { name: 'Word (.docx)' }), 'Exported to book.docx', path.join(out, 'book.docx'));
    docx.push(r);
    sizes.docx = r.size;
  }

  // EPUB from the format page's Export mode on the ebook profile.
  await page.goto(`${host.origin}/project/book.qwl/format`);
  await page.locator('.picker-name', { hasText: /\S/ }).waitFor({ timeout: 60_000 });
  await page.locator('.picker-button').click();
  await page.getByRole('option', { name: 'Ebook', exact: true }).click();
  await page.getByRole('tab', { name: 'Export' }).click();
  const button = page.getByRole('button', { name: 'Export EPUB' });
  await button.waitFor();
  for (let i = 0; i < runs; i++) {
    await page.waitForFunction(() => !document.querySelector('.export-panel button[disabled]'), null, { timeout: 60_000 });
    const r = await timed(page, button, /^EPUB (exported|saved)/, path.join(out, 'book.epub'));
    epub.push(r);
    sizes.epub = r.size;
  }
} finally {
  await browser.close();
  host.stop();
  if (process.env.QWL_BENCH_KEEP) console.log(`files kept in ${out}`);
  else rmSync(out, { recursive: true, force: true });
}

const line = (label, xs, size) => {
  const d = median(xs.map((x) => x.dialog));
  const w = median(xs.map((x) => x.written));
  console.log(
    `  ${label} (${(size / 1e6).toFixed(2)} MB): click to save dialog median ${d.toFixed(0)} ms, first run ${xs[0].dialog.toFixed(0)} ms ` +
      `(min ${Math.min(...xs.map((x) => x.dialog)).toFixed(0)}, max ${Math.max(...xs.map((x) => x.dialog)).toFixed(0)}), ` +
      `to file written ${w.toFixed(0)} ms; goal under ${GOAL} ms: ${d < GOAL ? 'met' : 'NOT met'}`
  );
  return d < GOAL;
};
console.log(`exports of a 60-chapter, 150,000-word book through the pages, ${runs} runs each`);
const ok = [line('Export EPUB, ebook profile', epub, sizes.epub), line('export menu, Word (.docx)', docx, sizes.docx)].every(Boolean);
process.exit(ok ? 0 : 1);
