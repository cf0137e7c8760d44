// The pacing and readability windows against `quirewell-cli serve` in
// headless Chromium, on the corpus novel "Emma" (about 157,000 words, some
// 7,000 sentences) stored by tools/oracles/make-manuscript and open in the main
// window. Per window: the time from a move of the smoothing slider until
// every chart of the window is drawn again (the input event, the page's
// effects and the painting, measured inside the page). Goal: median < 50 ms.
import { copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const moves = Number(process.env.QWL_BENCH_RUNS ?? 21);
const novel = process.argv[2];

const host = await startBenchHost(build, 'qwl-analysis-windows-', []);
copyFileSync(novel, path.join(host.projects, 'emma.qwl'));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  const main = await context.newPage();
  await main.goto(`${host.origin}/project/emma.qwl`);
  await main.locator('.chapter-list').waitFor({ timeout: 120_000 });
  for (const [route, ready, values] of [
    ['/pacing', 'canvas[aria-label="Pacing waveform"]', [1, 150]],
    ['/readability', 'canvas[aria-label="Chapter grades"]', [1, 20]]
  ]) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${host.origin}${route}?qwl_window=${route.slice(1)}-1`);
    await page.locator(ready).waitFor({ timeout: 120_000 });
    const times = [];
    for (let i = 0; i < moves; i++) {
      const value = values[0] + Math.round(((values[1] - values[0]) * ((i * 7) % moves)) / moves);
      times.push(
        await page.evaluate(async (v) => {
          const input = document.querySelector('input[type=range]');
          const t0 = performance.now();
          input.value = String(v);
          input.dispatchEvent(new Event('input', { bubbles: true }));
          // The page redraws in its effects, which run before the next task.
          await new Promise((r) => setTimeout(r, 0));
          return performance.now() - t0;
        }, value)
      );
    }
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    const sentences = await page.evaluate(() => document.querySelector('.aw-figures')?.textContent ?? '');
    results.push({ route, times, sentences });
    await page.close();
  }
  await context.close();
} finally {
  await browser.close();
  host.stop();
}
for (const { route, times, sentences } of results) {
  const m = median(times);
  console.log(`${route} (${sentences.replace(/\s+/g, ' ').trim()}): smoothing slider redraw, ${times.length} moves: median ${m.toFixed(1)} ms (max ${Math.max(...times).toFixed(1)})  goal < 50 ms: ${m < 50 ? 'met' : 'NOT met'}`);
}
