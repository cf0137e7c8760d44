// The format page opened on a long book: a fresh browser context per run,
// time from navigation start to the first page image decoded. The project
// is copied into a scratch projects folder so the corpus stays as made.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const book = process.env.QWL_BOOK;
const runs = Number(process.env.FORMAT_PAGE_RUNS ?? 5);

const dir = mkdtempSync(path.join(tmpdir(), 'qwl-format-bench-'));
const projects = path.join(dir, 'projects');
mkdirSync(path.join(dir, 'data'), { recursive: true });
mkdirSync(projects);
copyFileSync(book, path.join(projects, 'book.qwl'));
writeFileSync(path.join(dir, 'data', 'settings.json'), JSON.stringify({ projectsDir: projects }));

const child = spawn(path.join(build, 'bin/quirewell-cli'), ['--data-dir', path.join(dir, 'data'), 'serve', '--port', '0', '--token-file', path.join(dir, 'token')], {
  stdio: ['ignore', 'pipe', 'inherit']
});
const url = await new Promise((resolve, reject) => {
  let out = '';
  child.stdout.on('data', (c) => {
    out += c;
    if (out.includes('\n')) resolve(out.split('\n')[0]);
  });
  child.on('exit', (code) => reject(new Error(`serve exited with ${code}`)));
});
const token = readFileSync(path.join(dir, 'token'), 'utf8').trim();

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const times = [];
let pages = 0;
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addCookies([{ name: 'qwl_token', value: token, url }]);
    const page = await context.newPage();
    page.on('console', (m) => { if (process.env.QWL_BENCH_VERBOSE && m.text().startsWith('[format]')) console.log(m.text()); });
    await page.goto(`${url.replace(/\/$/, '')}/project/book.qwl/format`);
    await page.waitForFunction(
      () => {
        const img = document.querySelector('#preview-page-0 img');
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
      },
      null,
      { timeout: 60_000, polling: 10 }
    );
    times.push(await page.evaluate(() => performance.now()));
    pages = await page.locator('.page-frame').count();
    await context.close();
  }
} finally {
  await browser.close();
  child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
console.log(
  `format page on a ${pages}-page book, ${runs} runs: first page image shown after median ${median.toFixed(0)} ms ` +
    `(min ${Math.min(...times).toFixed(0)}, max ${Math.max(...times).toFixed(0)}); goal under 2500 ms: ${median < 2500 ? 'met' : 'NOT met'}`
);
