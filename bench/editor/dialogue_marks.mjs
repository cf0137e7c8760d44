// Dialogue Detection's refresh on a 10,000-word chapter full of dialogue, in
// headless Chromium against `quirewell-cli serve`. Each run types one key,
// and the page's own measure "dialogue-marks" gives the time from the end of
// the 300 ms wait (the text map is built then) through the back end's
// detection to the marks installed in the editor. Goal: median under 50 ms.
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 30);
const WORDS = 10_000;
const GOAL_MS = 50;

// Paragraphs of narration and quoted speech, about WORDS words in all.
function manuscript() {
  const vocab = 'the of and to a in was he that it his her you as had with for she not at but be my on have him is me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into'.split(' ');
  let seed = 11;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const words = (n) => Array.from({ length: n }, () => vocab[rand(vocab.length)]).join(' ');
  const paras = [];
  let count = 0;
  while (count < WORDS) {
    const a = 8 + rand(12);
    const b = 20 + rand(30);
    const c = 6 + rand(10);
    paras.push(`<p>“${words(a)},” she said. ${words(b)}. “${words(c)}?”</p>`);
    count += a + b + c + 2;
  }
  return paras.join('');
}

const median = (values) => {
  const s = [...values].sort((x, y) => x - y);
  return s[Math.floor(s.length / 2)];
};

const host = await startBenchHost(build, 'qwl-dialogue-', ['dialogue.qwl']);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
let times = [];
let marks = 0;
let shownWords = '';
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  const page = await context.newPage();
  await page.goto(`${host.origin}/project/dialogue.qwl`);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript());
  await page.waitForTimeout(1500);
  shownWords = (await page.locator('.status-bar .words').textContent()) ?? '';
  await page.locator('.side-panel .panel-tab', { hasText: 'Analysis' }).click();
  await page.getByRole('button', { name: 'Select analysis tool' }).click();
  await page.getByRole('option', { name: 'Dialogue Detection' }).click();
  await page.getByRole('button', { name: 'Highlight Dialogue' }).click();
  await page.locator('.chapter-prose .debug-highlight-inner').first().waitFor();
  marks = await page.locator('.chapter-prose .debug-highlight-quote').count();
  await page.locator('.chapter-prose p').nth(60).click();
  await page.keyboard.press('End');
  for (let i = 0; i < runs; i++) {
    await page.evaluate(() => performance.clearMeasures('dialogue-marks'));
    await page.keyboard.type(i % 5 === 4 ? ' ' : 'x');
    await page.waitForFunction(() => performance.getEntriesByName('dialogue-marks').length > 0, null, { timeout: 10_000 });
    times.push(await page.evaluate(() => performance.getEntriesByName('dialogue-marks')[0].duration));
  }
} finally {
  await browser.close();
  host.stop();
}
const m = median(times);
const sorted = [...times].sort((a, b) => a - b);
console.log(`dialogue marks after a key in a chapter of ${shownWords} (${marks} quotation marks), ${times.length} runs:`);
console.log(`  median ${m.toFixed(1)} ms, p95 ${sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`);
console.log(`  goal median under ${GOAL_MS} ms: ${m < GOAL_MS ? 'met' : 'NOT met'}`);
