// The analyse window against `quirewell-cli serve` in headless Chromium, on
// the corpus novel "Emma" (about 157,000 words, 55 chapters) stored by
// tools/oracles/make-manuscript. The home page opens an analyse window labelled
// `analyse-N` as the app does; per run: the time from the window's
// navigation start until the seven analyses are done (the raw blocks shown),
// then, after a click on the save button straight away, until the save's
// message box appears. Goal: the full run with the save under 2 s.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 3);
const novel = process.argv[2];

const host = await startBenchHost(build, 'qwl-analyse-window-', []);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const done = [];
const saved = [];
let words = '';
try {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: host.token, url: host.url }]);
  const home = await context.newPage();
  await home.goto(host.origin + '/');
  await home.waitForFunction(() => window.__QWL_HOST__?.token);
  for (let i = 0; i < runs; i++) {
    const label = `analyse-${i + 1}`;
    const url = `/analyse?filepath=${encodeURIComponent(novel)}&target=user`;
    // The home page asks for the window, as its analyse action does.
    await home.evaluate(
      async ([label, url]) => {
        const h = window.__QWL_HOST__;
        const r = await fetch(`${h.ipcBase}/__ipc/plugin:webview|create_webview_window`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': h.token, 'X-Qwl-Window': h.label },
          body: JSON.stringify({ label, url, title: 'Analyse', width: 1100, height: 800, resizable: true })
        });
        if (!r.ok) throw new Error(`create_webview_window: ${r.status} ${await r.text()}`);
      },
      [label, url]
    );
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(`${host.origin}${url}&qwl_window=${label}`);
    await page.locator('.raw-heading').waitFor({ timeout: 120_000 });
    // performance.now() counts from the navigation start.
    done.push(await page.evaluate(() => performance.now()));
    const origin = await page.evaluate(() => performance.timeOrigin);
    const message = new Promise((resolve) =>
      page.once('dialog', async (d) => {
        const at = Date.now();
        resolve({ text: d.message(), at });
        await d.accept();
      })
    );
    await page.getByRole('button', { name: 'Save to my library' }).click();
    const { text, at } = await message;
    saved.push(at - origin);
    if (!text.startsWith('Saved "')) throw new Error(`save said: ${text}`);
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    if (i === 0) words = (await page.locator('.metric .value').allTextContents()).join(' / ');
    await page.close();
  }
  await context.close();
} finally {
  await browser.close();
  host.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`Emma: chapters / words / avg chapter = ${words}`);
console.log(`seven analyses done after navigation start, ${runs} runs: median ${median(done).toFixed(0)} ms (max ${Math.max(...done).toFixed(0)})`);
console.log(`full run with the save's message, ${runs} runs: median ${median(saved).toFixed(0)} ms (max ${Math.max(...saved).toFixed(0)})  goal < 2000 ms: ${median(saved) < 2000 ? 'met' : 'NOT met'}`);
