// The Search tab drawing a large text search reply, in headless Chromium
// against `quirewell-cli serve`: the page's `text_search` request is answered
// with 5,000 rows over 50 chapters (each context about 300 characters with
// its hits), so only the front end's work is measured from the reply's
// arrival: to the frame after the first rows are on screen, and the longest
// frame in the second after it, which is how long the panel cannot answer
// the writer (the panel draws only the rows near its view); then, from a
// jump of the scroll position to the end of the list, to the frame the last
// row is on screen. Between runs a search with no rows clears the list, so
// every run draws its rows afresh. Goal: first rows under 300 ms (median).
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 9);
const ROWS = 5000;
const CHAPTERS = 50;

function bigReply() {
  const results = [];
  const words = 'the harbour lay quiet under a grey sky while the boats rocked and a cat watched the gulls';
  for (let i = 0; i < ROWS; i++) {
    const chapter = 1 + Math.floor((i * CHAPTERS) / ROWS);
    const context = `${words} ${words} and then the Cat ran along the wall ${words} ${words}`.slice(0, 300);
    results.push({
      chapter_id: chapter,
      chapter_title: `Chapter ${chapter}`,
      matched_text: 'cat',
      context,
      anchor: 'the boats rocked and a cat',
      char_position: i * 400 + 60,
      match_count: ROWS / CHAPTERS
    });
  }
  return JSON.stringify({ total_matches: ROWS * 2, results });
}

function instrument() {
  window.__answered = [];
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.endsWith('/__ipc/text_search')) return fetch0(input, init);
    return fetch0(input, init).then((r) => {
      window.__answered.push(performance.now());
      return r;
    });
  };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const host = await startBenchHost(build, 'qwl-search-rows-', ['rows.qwl']);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const firsts = [];
const alls = [];
const frames = [];
let drawnAtFirst = 0;
try {
  const reply = bigReply();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  await context.addInitScript(instrument);
  await context.route('**/__ipc/text_search', async (route) => {
    const body = route.request().postDataJSON() ?? {};
    const json = body.query === 'cat' ? reply : JSON.stringify({ total_matches: 0, results: [] });
    await route.fulfill({ status: 200, contentType: 'application/json', body: json });
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${host.origin}/project/rows.qwl`);
  await page.locator('.chapter-list').waitFor();
  await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
  const field = page.locator('.search-panel .search-field');
  await field.waitFor();
  for (let i = 0; i < runs; i++) {
    await field.fill('nothing');
    await field.press('Enter');
    await page.locator('.search-panel .search-status', { hasText: 'No results found.' }).waitFor();
    await field.fill('cat');
    const run = await page.evaluate(
      (rows) =>
        new Promise((resolve) => {
          const before = window.__answered.length;
          document.querySelector('.search-panel form').requestSubmit();
          let first = null;
          let last = null;
          let longest = 0;
          const check = (now) => {
            const answered = window.__answered[before];
            if (answered !== undefined) {
              if (last !== null) longest = Math.max(longest, now - last);
              last = Math.max(now, answered);
              const drawn = document.querySelectorAll('.search-panel .search-row').length;
              if (first === null && drawn > 0) first = performance.now() - answered;
              if (first !== null && now - answered > first + 1000) {
                resolve({ first, longest, drawn });
                return;
              }
            }
            requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
      ROWS
    );
    // The end of the list: the last row's context is that of the reply's last row.
    const end = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const body = document.querySelector('.search-panel .search-body');
          const t0 = performance.now();
          body.scrollTop = body.scrollHeight;
          let stable = 0;
          const check = () => {
            const rows = document.querySelectorAll('.search-panel .search-row');
            const lastRow = rows[rows.length - 1];
            const atEnd = body.scrollTop + body.clientHeight >= body.scrollHeight - 2;
            const box = lastRow?.getBoundingClientRect();
            if (lastRow && atEnd && box.bottom <= body.getBoundingClientRect().bottom + 1) {
              if (++stable >= 2) {
                resolve(performance.now() - t0);
                return;
              }
            } else {
              stable = 0;
              body.scrollTop = body.scrollHeight;
            }
            requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        })
    );
    drawnAtFirst = run.drawn;
    firsts.push(run.first);
    alls.push(end);
    frames.push(run.longest);
  }
} finally {
  await browser.close();
  host.stop();
}
const stats = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;
console.log(
  `Search tab, a text search reply of ${ROWS} rows in ${CHAPTERS} chapters, ${runs} runs, from the reply: first rows ${stats(firsts)} ` +
    `(${drawnAtFirst} rows in the page); longest frame in the second after ${stats(frames)}; ` +
    `scroll to the end until the last row is on screen ${stats(alls)}; goal: first rows under 300 ms`
);
