// Key-to-frame latency of the chapter editor on a 10,000-word chapter in
// headless Chromium against `quirewell-cli serve`, beside a plain
// contenteditable element that holds the same text with the same styles in
// the same place of the page. A key's time runs from its keydown event to
// the end of the first frame drawn after it (a task posted from the next
// animation frame runs once that frame is done). Goal: the editor within
// 1.5 times the plain element. Uses the playwright-core of tests/e2e and
// Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const keys = Number(process.env.QWL_BENCH_RUNS ?? 60);
const WORDS = 10_000;

const host = await startBenchHost(build, 'qwl-typing-', ['typing.qwl']);
const { url, token } = host;

// Prose of WORDS words in paragraphs of 60 to 120 words.
function manuscript() {
  const vocab = 'the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into its than some time only down over before any little made our like other then upon see man'.split(' ');
  let seed = 7;
  const rand = (n) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const paras = [];
  let count = 0;
  while (count < WORDS) {
    const n = Math.min(60 + rand(60), WORDS - count);
    const words = [];
    for (let i = 0; i < n; i++) words.push(vocab[rand(vocab.length)] + (rand(12) === 0 ? '.' : ''));
    paras.push(`<p>${words.join(' ')}</p>`);
    count += n;
  }
  return paras.join('');
}

// Installs the timer in the page: every keydown's latency to the end of the next frame.
function installTimer(page) {
  return page.evaluate(() => {
    window.__keyFrames = [];
    const after = (fn) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = fn;
      ch.port2.postMessage(0);
    };
    window.addEventListener('keydown', (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => after(() => window.__keyFrames.push(performance.now() - start)));
    }, true);
  });
}

async function typeKeys(page) {
  await page.evaluate(() => (window.__keyFrames = []));
  for (let i = 0; i < keys; i++) {
    await page.keyboard.type(i % 6 === 5 ? ' ' : 'x');
    await page.waitForTimeout(60);
  }
  await page.waitForTimeout(200);
  return page.evaluate(() => window.__keyFrames.slice());
}

const stats = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return { p50: s[Math.floor(s.length * 0.5)], p95: s[Math.min(s.length - 1, Math.floor(s.length * 0.95))], n: s.length };
};

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
let editor, plain, shownWords;
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: token, url }]);
  const page = await context.newPage();
  await page.goto(`${url.replace(/\/$/, '')}/project/typing.qwl`);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript());
  await page.waitForTimeout(1500);
  shownWords = await page.locator('.status-bar .words').textContent();
  // In the middle of the chapter, where a key moves the most text after it.
  await page.evaluate(() => {
    const paras = document.querySelectorAll('.chapter-prose p');
    paras[Math.floor(paras.length / 2)].scrollIntoView();
  });
  await page.locator('.chapter-prose p').nth(40).click();
  await page.keyboard.press('End');
  await installTimer(page);
  editor = stats(await typeKeys(page));

  // The same text as a plain editable element in the editor's place.
  await page.evaluate(() => {
    const pm = document.querySelector('.chapter-prose');
    const plainEl = document.createElement('div');
    plainEl.className = 'chapter-prose plain-baseline';
    plainEl.contentEditable = 'true';
    plainEl.innerHTML = pm.innerHTML;
    pm.style.display = 'none';
    pm.parentElement.appendChild(plainEl);
  });
  await page.locator('.plain-baseline p').nth(40).click();
  await page.keyboard.press('End');
  plain = stats(await typeKeys(page));
} finally {
  await browser.close();
  host.stop();
}
const ratio = editor.p50 / plain.p50;
console.log(`key-to-frame while typing in a chapter of ${shownWords}, ${editor.n} keys each:`);
console.log(`  chapter editor   : p50 ${editor.p50.toFixed(1)} ms, p95 ${editor.p95.toFixed(1)} ms`);
console.log(`  plain editable   : p50 ${plain.p50.toFixed(1)} ms, p95 ${plain.p95.toFixed(1)} ms`);
console.log(`  ratio (p50) ${ratio.toFixed(2)}x, p95 ${(editor.p95 / plain.p95).toFixed(2)}x; goal within 1.5x: ${ratio <= 1.5 ? 'met' : 'NOT met'}`);
