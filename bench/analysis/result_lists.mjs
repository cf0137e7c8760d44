// The Analysis tab drawing its longest lists, in headless Chromium against
// `quirewell-cli serve`, on the book of tests/e2e/big-book.mjs (150,000
// words, 40 chapters): Word Frequency (about 6,000 words) and Weak Words
// (about 3,800 occurrences in 40 chapter groups). Per run the panel is made
// afresh (another side tab, then Analysis again) and the tool's scan is
// pressed; measured in the page from the arrival of the command's reply to
// the frame after its rows are on screen (and, apart, from the moment its
// body was read and parsed), with the longest frame of the second after it
// (how long the panel cannot answer the writer), then the time from a jump
// of the scroll position to the list's end until its last row is on screen.
// Goal: rows within 150 ms of the reply.
import { existsSync, mkdirSync, statSync, copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 7);
const { makeBigBook } = await import(path.join(root, 'tests/e2e/big-book.mjs'));

const corpus = path.join(build, 'bench-corpus', 'big-book');
const master = path.join(corpus, 'novel.qwl');
const generator = path.join(root, 'tests/e2e/big-book.mjs');
if (!existsSync(master) || statSync(generator).mtimeMs > statSync(master).mtimeMs) {
  mkdirSync(corpus, { recursive: true });
  makeBigBook(master, { cli: path.join(build, 'bin/quirewell-cli') });
}

const TOOLS = [
  { label: 'Word Frequency', command: 'word_frequency', scan: 'Scan Manuscript', row: '.word-row' },
  { label: 'Weak Words', command: 'weak_word_analysis', scan: 'Scan Manuscript', row: '.jump' }
];

function instrument(commands) {
  window.__answered = {};
  window.__parsed = {};
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    const name = commands.find((c) => url.endsWith(`/__ipc/${c}`));
    if (!name) return fetch0(input, init);
    return fetch0(input, init).then((r) => {
      (window.__answered[name] ??= []).push(performance.now());
      // When the page has the reply's body read and parsed as well.
      const json = r.json.bind(r);
      r.json = () =>
        json().then((v) => {
          (window.__parsed[name] ??= []).push(performance.now());
          return v;
        });
      return r;
    });
  };
}

const host = await startBenchHost(build, 'qwl-result-lists-', []);
copyFileSync(master, path.join(host.projects, 'novel.qwl'));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const results = {};
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  await context.addInitScript(instrument, TOOLS.map((t) => t.command));
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${host.origin}/project/novel.qwl`);
  await page.locator('.chapter-list').waitFor();
  for (const tool of TOOLS) {
    const r = (results[tool.label] = { rows: [], parsed: [], frame: [], end: [], drawn: 0 });
    for (let i = 0; i < runs; i++) {
      // A fresh panel: its lists are drawn from nothing.
      await page.locator('.side-panel .panel-tab', { hasText: 'Notes' }).click();
      await page.locator('.side-panel .panel-tab', { hasText: 'Analysis' }).click();
      const panel = page.locator('.analysis-panel');
      await panel.getByRole('button', { name: 'Select analysis tool' }).click();
      await page.getByRole('option', { name: tool.label }).click();
      await panel.getByRole('button', { name: tool.scan }).waitFor();
      const run = await page.evaluate(
        ({ command, scan, row }) =>
          new Promise((resolve) => {
            const before = (window.__answered[command] ?? []).length;
            const button = [...document.querySelectorAll('.analysis-panel button')].find((b) => b.textContent.trim() === scan);
            button.click();
            let shown = null;
            let last = null;
            let longest = 0;
            const check = () => {
              // The clock of the page, as the reply's times are (a frame's own time may lie before them).
              const now = performance.now();
              const answered = (window.__answered[command] ?? [])[before];
              if (answered !== undefined) {
                if (last !== null) longest = Math.max(longest, now - last);
                last = now;
                const drawn = document.querySelectorAll(`.analysis-panel ${row}`).length;
                if (shown === null && drawn > 0) shown = { at: now - answered, drawn, parsed: now - (window.__parsed[command] ?? [])[before] };
                if (shown !== null && now - answered > shown.at + 1000) {
                  resolve({ rows: shown.at, parsed: shown.parsed, drawn: shown.drawn, longest });
                  return;
                }
              }
              requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
        tool
      );
      // The end of the list: one jump of the scroll position, then frames until its last row is on screen.
      const end = await page.evaluate(
        ({ row }) =>
          new Promise((resolve) => {
            const body = document.querySelector('.analysis-panel .analysis-body');
            const t0 = performance.now();
            body.scrollTop = body.scrollHeight;
            let stable = 0;
            let lastText = null;
            const check = () => {
              const rows = document.querySelectorAll(`.analysis-panel ${row}`);
              const lastRow = rows[rows.length - 1];
              const box = lastRow?.getBoundingClientRect();
              const view = body.getBoundingClientRect();
              const atEnd = body.scrollTop + body.clientHeight >= body.scrollHeight - 2;
              if (lastRow && atEnd && box.bottom <= view.bottom + 1 && box.bottom > view.top) {
                if (lastRow.textContent === lastText) stable++;
                else stable = 0;
                lastText = lastRow.textContent;
                if (stable >= 2) {
                  resolve(performance.now() - t0);
                  return;
                }
              } else {
                body.scrollTop = body.scrollHeight;
              }
              requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
        tool
      );
      r.rows.push(run.rows);
      r.parsed.push(run.parsed);
      r.frame.push(run.longest);
      r.end.push(end);
      r.drawn = run.drawn;
    }
  }
  await context.close();
} finally {
  await browser.close();
  host.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const stats = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
for (const [label, r] of Object.entries(results)) {
  console.log(`${label} on a 150,000-word book, ${runs} runs, rows in the page at first: ${r.drawn}`);
  console.log(`  reply to rows on screen: ${stats(r.rows)}  goal < 150 ms: ${median(r.rows) < 150 ? 'met' : 'NOT MET'}`);
  console.log(`  of which after the reply's body was read and parsed: ${stats(r.parsed)}`);
  console.log(`  longest frame in the second after: ${stats(r.frame)}`);
  console.log(`  scroll to the end until the last row is on screen (2 steady frames): ${stats(r.end)}`);
}
