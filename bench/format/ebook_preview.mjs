// The format page's two previews on a long book, in headless Chromium
// against `quirewell-cli serve`:
//   ebook: the "Ebook" profile selected, a fresh page load each run; time
//     from navigation start until the reader frame shows the first page of
//     the book (its first document laid out and the frame made visible), and
//     beside it the time until the page count is known. Goal: first page
//     under 3 s.
//   print: the "6×9 Paperback" profile; a paragraph style picked in the
//     Paragraph editor; time from the debounced save (the page's
//     `update_profile_category` call) until every page in view shows its
//     new image, decoded. Goal: under 2 s.
// Uses the playwright-core of tests/e2e and Debian's chromium.
import { copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 5);
const book = process.argv[2];
const EBOOK_GOAL = 3000;
const PRINT_GOAL = 2000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
const summary = (xs) => `median ${median(xs).toFixed(0)} ms (min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)})`;

// The page-side time of every settings save, on the page's own clock.
function instrument() {
  window.__saves = [];
  const fetch0 = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const url = typeof input === 'string' ? input : input.url;
    if (url.endsWith('/__ipc/update_profile_category')) window.__saves.push(performance.now());
    return fetch0(input, init);
  };
}

async function ipc(page, command, args = {}) {
  return page.evaluate(
    async ([name, body]) => {
      const host = window.__QWL_HOST__;
      const r = await fetch(`${host.ipcBase}/__ipc/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token, 'X-Qwl-Window': host.label },
        body: JSON.stringify(body)
      });
      const value = await r.json();
      if (!r.ok) throw new Error(String(value));
      return value;
    },
    [command, args]
  );
}

const host = await startBenchHost(build, 'qwl-ebook-preview-', []);
copyFileSync(book, path.join(host.projects, 'book.qwl'));
const formatUrl = `${host.origin}/project/book.qwl/format`;
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});

async function freshPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  const page = await context.newPage();
  if (process.env.QWL_BENCH_VERBOSE) page.on('console', (m) => console.log(`  [page] ${m.text()}`));
  return { context, page };
}

/** Selects a profile by name for the next opening of the format page. */
async function choose(page, name) {
  const active = await ipc(page, 'get_active_book');
  const profile = (await ipc(page, 'get_format_profiles')).find((p) => p.name === name);
  await ipc(page, 'set_project_setting', { key: `format_active_profile:${active.id}`, value: String(profile.id) });
}

const firstPage = [];
const counted = [];
const changed = [];
let pages = 0;
let locations = 0;
try {
  // The print preview first: it seeds the profiles and says how long the book is.
  {
    const { context, page } = await freshPage();
    await page.addInitScript(instrument);
    await page.goto(formatUrl);
    await page.locator('.timing-bar').waitFor({ timeout: 120_000 });
    await choose(page, '6×9 Paperback');
    await page.reload();
    await page.locator('.timing-bar').waitFor({ timeout: 120_000 });
    pages = await page.locator('.page-frame').count();
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Paragraph' }).click();
    const styles = ['Block spacing (no indent)', 'Indented first line'];
    for (let i = 0; i < runs; i++) {
      await page.waitForFunction(() => document.querySelector('#preview-page-0 img')?.complete === true, null, { timeout: 60_000 });
      const version = await page.evaluate(() => Number(/v=(\d+)/.exec(document.querySelector('.page-frame img').getAttribute('src'))[1]));
      const saves = await page.evaluate(() => window.__saves.length);
      await page.getByRole('radio', { name: styles[i % 2] }).check();
      await page.waitForFunction((n) => window.__saves.length > n, saves, { timeout: 10_000 });
      // Every page frame in view holds its image of the new typesetting, decoded.
      const shown = await page.waitForFunction(
        (v) => {
          const area = document.querySelector('.pages');
          if (!area) return false;
          const view = area.getBoundingClientRect();
          const inView = [...area.querySelectorAll('.page-frame')].filter((f) => {
            const r = f.getBoundingClientRect();
            return r.bottom > view.top && r.top < view.bottom;
          });
          if (inView.length === 0) return false;
          const ready = inView.every((f) => {
            const img = f.querySelector('img');
            return img && img.getAttribute('src').endsWith(`?v=${v}`) && img.complete && img.naturalWidth > 0;
          });
          return ready ? performance.now() : false;
        },
        version + 1,
        { timeout: 60_000, polling: 10 }
      );
      const at = await shown.jsonValue();
      const saved = await page.evaluate((n) => window.__saves[n], saves);
      changed.push(at - saved);
    }
    await choose(page, 'Ebook');
    await context.close();
  }

  for (let i = 0; i < runs; i++) {
    const { context, page } = await freshPage();
    await page.goto(formatUrl);
    const shown = await page.waitForFunction(
      () => {
        const frame = document.querySelector('.device-frame .reader iframe');
        const doc = frame?.contentDocument;
        // The book's first document (its title page may hold no text) laid out and made visible.
        if (!frame || !doc?.body || frame.style.visibility !== 'visible') return false;
        // The loader may still count the pages, but keeps to its strip and leaves the page readable.
        const loader = document.querySelector('.device-frame .loader');
        if (loader && !loader.classList.contains('compact')) return false;
        return doc.querySelector('.ebook-body') ? performance.now() : false;
      },
      null,
      { timeout: 60_000, polling: 10 }
    );
    firstPage.push(await shown.jsonValue());
    const known = await page.waitForFunction(
      () => {
        const m = /^\d+ \/ (\d+)$/.exec(document.querySelector('.ebook-footer .indicator')?.textContent ?? '');
        return m && Number(m[1]) > 1 && !document.querySelector('.device-frame .loader') ? [performance.now(), Number(m[1])] : false;
      },
      null,
      { timeout: 120_000, polling: 50 }
    );
    const [at, total] = await known.jsonValue();
    counted.push(at);
    locations = total;
    await context.close();
  }
} finally {
  await browser.close();
  host.stop();
}

console.log(
  `ebook preview on a ${pages}-page book (${locations} locations of 1,024 characters), ${runs} runs: first page shown after ${summary(firstPage)}; ` +
    `goal under ${EBOOK_GOAL} ms: ${median(firstPage) < EBOOK_GOAL ? 'met' : 'NOT met'}. Pages counted after ${summary(counted)}.`
);
console.log(
  `print preview, a paragraph style changed: the pages in view show the change ${summary(changed)} after the save; ` +
    `goal under ${PRINT_GOAL} ms: ${median(changed) < PRINT_GOAL ? 'met' : 'NOT met'}`
);
