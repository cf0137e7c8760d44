// A spell pass over a 10,000-word chapter, in headless Chromium against
// `quirewell-cli serve`. The chapter holds made-up words (about one in
// fifteen), so each pass underlines several hundred of them. Each round
// types one word at the end of a paragraph and waits for the marks to come
// back; reported per round: the script time of the pass without the
// command (the editor's "qwl:spell-runs" and "qwl:spell-marks" user-timing
// measures: finding the runs and occurrences, then building and installing
// the one decoration set) and the marks shown. Goal: median under 30 ms.
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const rounds = Number(process.env.QWL_BENCH_RUNS ?? 7);
const WORDS = 10_000;
const GOAL_MS = 30;

let seed = 7;
const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);

// Prose of WORDS words in paragraphs of 60 to 120 words; one word in fifteen is made up.
function manuscript() {
  const vocab = 'the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into its than some time only down over before any little made our like other then upon see man'.split(' ');
  const syl = ['zor', 'blik', 'quen', 'trav', 'esh', 'mol', 'dax', 'uth'];
  const paras = [];
  let count = 0;
  while (count < WORDS) {
    const n = Math.min(60 + rand(60), WORDS - count);
    const words = [];
    for (let i = 0; i < n; i++) {
      if (rand(15) === 0) words.push(syl[rand(syl.length)] + syl[rand(syl.length)]);
      else words.push(vocab[rand(vocab.length)] + (rand(12) === 0 ? '.' : ''));
    }
    paras.push(`<p>${words.join(' ')}</p>`);
    count += n;
  }
  return paras.join('');
}

function instrument() {
  window.__spell = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name === 'qwl:spell-runs' || e.name === 'qwl:spell-marks') window.__spell.push({ name: e.name, ms: e.duration });
  }).observe({ entryTypes: ['measure'] });
}

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};

const host = await startBenchHost(build, 'qwl-spell-', ['spell.qwl']);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const results = [];
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  await context.addInitScript(instrument);
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(`${host.origin}/project/spell.qwl`);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript());
  await page.locator('.chapter-prose .spell-error').first().waitFor({ timeout: 20000 });
  for (let round = 0; round < rounds; round++) {
    const index = 20 + round;
    await page.evaluate((i) => {
      const p = document.querySelectorAll('.chapter-prose p')[i];
      p.scrollIntoView({ block: 'center' });
      const range = document.createRange();
      range.selectNodeContents(p);
      range.collapse(false);
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
    }, index);
    await page.waitForTimeout(100);
    await page.evaluate(() => (window.__spell = []));
    await page.keyboard.type(' and', { delay: 30 });
    await page.waitForFunction(() => window.__spell.some((m) => m.name === 'qwl:spell-marks'), null, { timeout: 15000 });
    const measures = await page.evaluate(() => window.__spell.slice());
    const marks = await page.locator('.chapter-prose .spell-error').count();
    const runs = measures.filter((m) => m.name === 'qwl:spell-runs').at(-1)?.ms ?? NaN;
    const drawn = measures.filter((m) => m.name === 'qwl:spell-marks').at(-1)?.ms ?? NaN;
    results.push({ runs, drawn, total: runs + drawn, marks });
  }
} finally {
  await browser.close();
  host.stop();
}

console.log(`spell passes over a chapter of ${WORDS} words, ${rounds} rounds of typing a word:`);
for (const [i, r] of results.entries()) {
  console.log(`  round ${i + 1}: runs and occurrences ${r.runs.toFixed(1)} ms, marks built and installed ${r.drawn.toFixed(1)} ms, total ${r.total.toFixed(1)} ms, ${r.marks} marks shown`);
}
const total = median(results.map((r) => r.total).filter(Number.isFinite));
console.log(`  median script time of a pass: ${total.toFixed(1)} ms; goal under ${GOAL_MS} ms: ${total < GOAL_MS ? 'met' : 'NOT met'}`);
