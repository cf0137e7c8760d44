// Find & Replace's "Replace all remaining" renaming a character through a
// novel, in headless Chromium against `quirewell-cli serve`: the book of
// tests/e2e/big-book.mjs (150,000 words, 40 chapters) with "Mara" 500 times,
// in every chapter. Per run, on a fresh copy of the book: the time from the
// click on "Yes" to "Done." in the panel, and to every replacement stored
// (the back end's text search finds no "Mara" and 500 "Marguerite"); the
// number of chapter saves meanwhile. Goal: 500 replaced and stored < 20 s.
import { copyFileSync, existsSync, mkdirSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 3);
const { BIG_BOOK, makeBigBook } = await import(path.join(root, 'tests/e2e/big-book.mjs'));

// The book is made once and copied for every run; a newer generator makes it again.
const corpus = path.join(build, 'bench-corpus', 'big-book');
const master = path.join(corpus, 'novel.qwl');
const generator = path.join(root, 'tests/e2e/big-book.mjs');
if (!existsSync(master) || statSync(generator).mtimeMs > statSync(master).mtimeMs) {
  mkdirSync(corpus, { recursive: true });
  makeBigBook(master, { cli: path.join(build, 'bin/quirewell-cli') });
}

const host = await startBenchHost(build, 'qwl-replace-all-', []);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const done = [];
const stored = [];
const saves = [];
try {
  for (let i = 0; i < runs; i++) {
    const name = `novel-${i + 1}.qwl`;
    copyFileSync(master, path.join(host.projects, name));
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(`${host.origin}/project/${encodeURIComponent(name)}`);
    await page.locator('.chapter-list').waitFor();
    await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
    const panel = page.locator('.search-panel');
    await panel.getByRole('button', { name: 'Select search tool' }).click();
    await page.getByRole('option', { name: 'Find & Replace' }).click();
    await panel.getByPlaceholder('Text to find...').fill('Mara');
    await panel.getByPlaceholder('Replacement text...').fill('Marguerite');
    await panel.getByRole('button', { name: 'Find matches' }).click();
    await panel.locator('.replace-position', { hasText: `Match 1 of ${BIG_BOOK.mara}` }).waitFor({ timeout: 30_000 });
    await panel.getByRole('button', { name: 'Replace all remaining' }).click();
    let saved = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/__ipc/update_chapter_content')) saved++;
    });
    const t0 = Date.now();
    await panel.getByRole('button', { name: 'Yes' }).click();
    await panel.locator('.replace-done').waitFor({ timeout: 300_000 });
    done.push(Date.now() - t0);
    const counts = await panel.locator('.replace-counts').textContent();
    if (counts !== `${BIG_BOOK.mara} replaced · 0 skipped`) throw new Error(`unexpected report: ${counts}`);
    // Stored: the back end's own search sees the new name everywhere.
    const search = (query) =>
      page.evaluate(async (q) => {
        const h = window.__QWL_HOST__;
        const r = await fetch(`${h.ipcBase}/__ipc/text_search`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': h.token, 'X-Qwl-Window': h.label },
          body: JSON.stringify({ query: q, caseSensitive: true, wholeWord: true, useRegex: false, fuzzy: false, mergeNearby: false })
        });
        return (await r.json()).total_matches;
      }, query);
    for (;;) {
      if ((await search('Mara')) === 0 && (await search('Marguerite')) === BIG_BOOK.mara) break;
      if (Date.now() - t0 > 300_000) throw new Error('the replacements were not stored');
      await page.waitForTimeout(50);
    }
    stored.push(Date.now() - t0);
    saves.push(saved);
    await context.close();
  }
} finally {
  await browser.close();
  host.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const stats = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
console.log(`Replace all remaining, ${BIG_BOOK.mara} occurrences across ${BIG_BOOK.chapters} chapters of a 150,000-word book, ${runs} runs:`);
console.log(`  to "Done.": ${stats(done)}`);
console.log(`  to every replacement stored: ${stats(stored)}  goal < 20000 ms: ${median(stored) < 20_000 ? 'met' : 'NOT MET'}`);
console.log(`  chapter saves per run: ${saves.join(', ')} (one per chapter: ${BIG_BOOK.chapters})`);
