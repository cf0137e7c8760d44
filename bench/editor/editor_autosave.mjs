// The editor's autosave round trip on a 10,000-word chapter in headless
// Chromium against `quirewell-cli serve`: a keystroke, then the timed save
// (encode the whole document, send it, stored by the back end), read from
// the page's own performance measure "qwl:autosave". Goal: median under
// 20 ms. Uses the playwright-core of tests/e2e and Debian's chromium.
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

const host = await startBenchHost(build, 'qwl-autosave-', ['bench.qwl']);
const { url, token } = host;

// Prose of about WORDS words in paragraphs of 60 to 120 words.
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

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
let durations = [];
let baseline = { small: 0, large: 0, save: 0 };
let stored = 0;
let shownWords = '';
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: token, url }]);
  const page = await context.newPage();
  await page.goto(`${url.replace(/\/$/, '')}/project/bench.qwl`);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  // The chapter's text arrives as one paste, as the writer's would.
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript());
  await page.waitForTimeout(1500);
  shownWords = await page.locator('.status-bar .words').textContent();
  await page.keyboard.press('Control+End');
  await page.evaluate(() => performance.clearMeasures('qwl:autosave'));
  for (let i = 0; i < runs; i++) {
    await page.keyboard.type(i % 5 === 4 ? ' ' : 'x');
    await page.waitForTimeout(650);
  }
  durations = await page.evaluate(() => performance.getEntriesByName('qwl:autosave').map((e) => e.duration));
  // What the transport alone costs here: a command that does almost nothing,
  // with a tiny body and with a body as large as the chapter's.
  baseline = await page.evaluate(async (size) => {
    const host = window.__QWL_HOST__;
    const headers = { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token, 'X-Qwl-Window': host.label };
    const time = async (body) => {
      const t = [];
      for (let i = 0; i < 15; i++) {
        const start = performance.now();
        await fetch(`${host.ipcBase}/__ipc/count_words`, { method: 'POST', headers, body });
        t.push(performance.now() - start);
      }
      return t.sort((a, b) => a - b)[7];
    };
    const post = async (name, args) => (await fetch(`${host.ipcBase}/__ipc/${name}`, { method: 'POST', headers, body: JSON.stringify(args) })).json();
    const [chapter] = await post('get_chapters_meta', {});
    const { content } = await post('get_chapter', { id: chapter.id });
    return {
      small: await time(new TextEncoder().encode('{"text":"a"}').buffer),
      large: await time(new TextEncoder().encode(`{"text":"${'1,'.repeat(size / 2)}"}`).buffer),
      save: await (async () => {
        const t = [];
        const body = JSON.stringify({ id: chapter.id, content });
        for (let i = 0; i < 15; i++) {
          const start = performance.now();
          await fetch(`${host.ipcBase}/__ipc/update_chapter_content`, { method: 'POST', headers, body });
          t.push(performance.now() - start);
        }
        return t.sort((a, b) => a - b)[7];
      })()
    };
  }, WORDS * 19);
  if (process.env.QWL_BENCH_DEBUG) console.log(await page.evaluate(() => JSON.stringify(Object.fromEntries(['dbg:encode','dbg:send','dbg:sendsync','dbg:count'].map((n) => [n, performance.getEntriesByName(n).map((e) => +e.duration.toFixed(1)).sort((a,b)=>a-b)])))));
  if (process.env.QWL_BENCH_DEBUG) console.log(await page.evaluate(async () => {
    const host = window.__QWL_HOST__;
    const post = (name, body) => fetch(`${host.ipcBase}/__ipc/${name}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token, 'X-Qwl-Window': host.label }, body });
    const [chapter] = await (await post('get_chapters_meta', '{}')).json();
    const bytes = (await (await post('get_chapter', JSON.stringify({ id: chapter.id }))).json()).content;
    const out = {};
    let t = performance.now(); const body = JSON.stringify({ id: chapter.id, content: Array.from(new Uint8Array(bytes)) }); out.stringify = performance.now() - t;
    const times = [];
    for (let i = 0; i < 10; i++) { t = performance.now(); await post('update_chapter_content', body); times.push(performance.now() - t); }
    out.save = times.sort((a, b) => a - b);
    const small = [];
    for (let i = 0; i < 10; i++) { t = performance.now(); await post('count_words', JSON.stringify({ text: 'a b' })); small.push(performance.now() - t); }
    out.small = small.sort((a, b) => a - b);
    return JSON.stringify(out);
  }));
  stored = await page.evaluate(async () => {
    const host = window.__QWL_HOST__;
    const call = async (name, args) => (await fetch(`${host.ipcBase}/__ipc/${name}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token, 'X-Qwl-Window': host.label }, body: JSON.stringify(args)
    })).json();
    const [chapter] = await call('get_chapters_meta', {});
    return (await call('get_chapter', { id: chapter.id })).content.length;
  });
} finally {
  await browser.close();
  host.stop();
}
if (durations.length === 0) {
  console.log('editor autosave: no save was measured');
  process.exit(1);
}
const sorted = [...durations].sort((a, b) => a - b);
const median = sorted[Math.floor(sorted.length / 2)];
console.log(`editor autosave round trip (encode + update_chapter_content) on a chapter of ${shownWords} ` +
  `(${stored} bytes stored), ${durations.length} saves: median ${median.toFixed(1)} ms ` +
  `(min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)}); goal under 20 ms: ${median < 20 ? 'met' : 'NOT met'}`);
console.log(`  transport alone (count_words, median of 15): tiny body ${baseline.small.toFixed(1)} ms, ` +
  `body of the chapter's size ${baseline.large.toFixed(1)} ms; update_chapter_content of the stored bytes, prepared beforehand, ${baseline.save.toFixed(1)} ms`);
