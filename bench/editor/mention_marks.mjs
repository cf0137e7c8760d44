// Mention marks on a 10,000-word chapter with 300 entities, in headless
// Chromium against `quirewell-cli serve`. Each round types the name of an
// entity into the middle of the chapter and waits for its mark to appear.
// Reported per round: the scan requests sent, the time from the end of the
// scan wait (the 400 ms timer fires, the editor's "qwl:entity-scan"
// user-timing measure starts) to the frame that shows the new mark, the
// back end's reply time within it, and the script time of applying the
// reply's marks ("qwl:entity-marks"). Goal: both medians under 60 ms.
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const rounds = Number(process.env.QWL_BENCH_RUNS ?? 9);
const WORDS = 10_000;
const ENTITIES = 300;
const GOAL_MS = 60;
const WAIT_MS = 5000;

let seed = 11;
const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);

// 300 two-word names made of syllables, all different.
function entityNames() {
  const syl = ['ar', 'bel', 'cor', 'dan', 'el', 'fen', 'gar', 'hol', 'is', 'jor', 'kel', 'lin', 'mor', 'nal', 'or', 'per', 'quin', 'ros', 'sul', 'tor', 'ul', 'ver', 'wen', 'yar', 'zen'];
  const word = () => {
    const w = syl[rand(syl.length)] + syl[rand(syl.length)] + (rand(2) ? syl[rand(syl.length)] : '');
    return w[0].toUpperCase() + w.slice(1);
  };
  const names = new Set();
  while (names.size < ENTITIES) names.add(`${word()} ${word()}`);
  return [...names];
}

// Prose of WORDS words in paragraphs of 60 to 120 words; about one word in
// twenty-five is an entity's name.
function manuscript(names) {
  const vocab = 'the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into its than some time only down over before any little made our like other then upon see man'.split(' ');
  const paras = [];
  let count = 0;
  while (count < WORDS) {
    const n = Math.min(60 + rand(60), WORDS - count);
    const words = [];
    for (let i = 0; i < n; i++) {
      if (rand(25) === 0) words.push(names[rand(names.length)]);
      else words.push(vocab[rand(vocab.length)] + (rand(12) === 0 ? '.' : ''));
    }
    paras.push(`<p>${words.join(' ')}</p>`);
    count += n;
  }
  return paras.join('');
}

// Counts scan requests and keeps the marks' user-timing measures, from the first script on.
function instrument() {
  window.__scans = [];
  window.__applies = [];
  window.__scanStarts = [];
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (!url.endsWith('/__ipc/scan_text')) return fetch0(input, init);
    const entry = { sent: performance.now(), answered: null };
    window.__scans.push(entry);
    return fetch0(input, init).then((r) => ((entry.answered = performance.now()), r));
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) {
      if (e.name === 'qwl:entity-marks') window.__applies.push({ at: e.startTime, ms: e.duration });
      if (e.name === 'qwl:entity-scan') window.__scanStarts.push(e.startTime);
    }
  }).observe({ entryTypes: ['measure'] });
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

const names = entityNames();
const host = await startBenchHost(build, 'qwl-marks-', ['marks.qwl']);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const results = [];
let shownWords, shownMarks;
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('crash', () => console.error('page crashed'));
  await page.goto(`${host.origin}/project/marks.qwl`);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript(names));
  await page.waitForTimeout(2000);
  // The entities, then a fresh page that starts with all of them.
  await page.evaluate(async (list) => {
    const host = window.__QWL_HOST__;
    for (const name of list) {
      const r = await fetch(`${host.ipcBase}/__ipc/create_entity`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token, 'X-Qwl-Window': host.label },
        body: JSON.stringify({ name, entityType: 'character', description: '', color: null })
      });
      if (!r.ok) throw new Error(`create_entity ${name}: ${await r.text()}`);
    }
  }, names);
  await page.reload();
  await page.locator('.chapter-list').waitFor();
  await page.locator('.chapter-prose').waitFor();
  await page.locator('.chapter-prose .entity-mark').first().waitFor({ timeout: 15000 });
  await page.waitForTimeout(1000);
  shownWords = await page.locator('.status-bar .words').textContent();
  shownMarks = await page.locator('.chapter-prose .entity-mark').count();

  const target = names[0];
  for (let round = 0; round < rounds; round++) {
    const para = page.locator('.chapter-prose p').nth(40 + round);
    await para.scrollIntoViewIfNeeded();
    await para.click();
    // The caret at the very end of the paragraph (End would stop at the end of a wrapped line).
    await page.evaluate((index) => {
      const p = document.querySelectorAll('.chapter-prose p')[index];
      const range = document.createRange();
      range.selectNodeContents(p);
      range.collapse(false);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    }, 40 + round);
    await page.waitForTimeout(100);
    const before = await para.locator(`.entity-mark[data-entity-name="${target}"]`).count();
    await page.evaluate(() => {
      window.__scans = [];
      window.__applies = [];
      window.__scanStarts = [];
    });
    await page.keyboard.type(` ${target}`, { delay: 30 });
    // Polls every frame in the page, so the first frame with the new mark is seen.
    const seen = await page.evaluate(
      ([name, index, count, limit]) =>
        new Promise((resolve) => {
          const start = performance.now();
          const look = () => {
            const p = document.querySelectorAll('.chapter-prose p')[index];
            const n = p ? p.querySelectorAll(`.entity-mark[data-entity-name="${name}"]`).length : 0;
            if (n > count) resolve(performance.now());
            else if (performance.now() - start > limit) resolve(null);
            else requestAnimationFrame(look);
          };
          look();
        }),
      [target, 40 + round, before, WAIT_MS]
    );
    await page.waitForTimeout(800);
    const { scans, applies, starts } = await page.evaluate(() => ({ scans: window.__scans.slice(), applies: window.__applies.slice(), starts: window.__scanStarts.slice() }));
    const timerFired = starts.filter((t) => seen === null || t <= seen).at(-1);
    const lastScan = scans.filter((s) => seen === null || s.sent <= seen).at(-1);
    results.push({
      seen: seen !== null,
      scans: scans.length,
      scanMs: lastScan?.answered != null ? lastScan.answered - lastScan.sent : NaN,
      toFrameMs: seen !== null && timerFired !== undefined ? seen - timerFired : NaN,
      applyMs: applies.length ? applies.at(-1).ms : NaN
    });
  }
} finally {
  await browser.close();
  host.stop();
}

console.log(`mention marks in a chapter of ${shownWords} with ${ENTITIES} entities (${shownMarks} marks shown), ${rounds} rounds of typing a name:`);
for (const [i, r] of results.entries()) {
  console.log(
    `  round ${i + 1}: mark ${r.seen ? 'shown' : `NOT shown within ${WAIT_MS} ms`}, scan requests ${r.scans}, scan reply ${r.scanMs.toFixed(1)} ms, timer to painted mark ${r.toFrameMs.toFixed(1)} ms, marks applied in ${r.applyMs.toFixed(1)} ms`
  );
}
const apply = median(results.map((r) => r.applyMs).filter(Number.isFinite));
const frame = median(results.map((r) => r.toFrameMs).filter(Number.isFinite));
const missed = results.filter((r) => !r.seen).length;
console.log(`  median: marks applied in ${apply.toFixed(1)} ms, timer to painted mark ${frame.toFixed(1)} ms; rounds without the mark: ${missed}`);
console.log(`  goal: marks applied in under ${GOAL_MS} ms: ${apply < GOAL_MS && missed === 0 ? 'met' : 'NOT met'}; timer to painted mark under ${GOAL_MS} ms: ${frame < GOAL_MS && missed === 0 ? 'met' : 'NOT met'}`);
