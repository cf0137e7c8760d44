// Cold load of "/" in headless Chromium against `quirewell-cli serve`: a new
// browser context (empty cache) per run, time from navigation start to the
// first contentful paint. Goal: under 1 s. Uses the playwright-core of
// tests/e2e (no browser download; Debian's chromium).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 15);

const dir = mkdtempSync(path.join(tmpdir(), 'qwl-paint-'));
const child = spawn(path.join(build, 'bin/quirewell-cli'),
  ['--data-dir', path.join(dir, 'data'), 'serve', '--port', '0', '--token-file', path.join(dir, 'token')],
  { stdio: ['ignore', 'pipe', 'inherit'] });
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
const fcp = [];
const load = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext();
    await context.addCookies([{ name: 'qwl_token', value: token, url }]);
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('h1');
    const t = await page.evaluate(() => new Promise((resolve) => {
      const find = () => performance.getEntriesByName('first-contentful-paint')[0];
      const done = () => resolve({ fcp: find().startTime, rendered: performance.now() });
      if (find()) done();
      else new PerformanceObserver(() => find() && done()).observe({ type: 'paint', buffered: true });
    }));
    fcp.push(t.fcp);
    load.push(t.rendered);
    await context.close();
  }
} finally {
  await browser.close();
  child.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`cold load of / in headless Chromium, ${runs} runs: first contentful paint median ${median(fcp).toFixed(1)} ms ` +
  `(min ${Math.min(...fcp).toFixed(1)}, max ${Math.max(...fcp).toFixed(1)}); page rendered by ${median(load).toFixed(1)} ms`);
