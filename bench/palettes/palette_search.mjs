// One search on the project's palettes page in headless Chromium against
// `quirewell-cli serve`: a palette of 96 groups whose every name and one
// entry each match the query, so each input brings back 96 groups and the
// cap of 50 matching words. A Chromium trace of one input, from the
// keystroke to the results on screen, is read for the script time of the
// renderer's main thread after the later of the two replies has arrived: the
// pair applied and the results drawn. Goal: median under 30 ms. Uses the playwright-core of
// tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 15);
const GROUPS = 96;
const HITS = 50;

const host = await startBenchHost(build, 'qwl-palette-search-', ['bench.qwl']);
const { url, token, origin } = host;

async function ipc(command, args = {}) {
  const r = await fetch(`${origin}/__ipc/${command}`, {
    method: 'POST',
    headers: { 'X-Qwl-Token': token, 'Content-Type': 'application/json' },
    body: JSON.stringify(args)
  });
  const body = await r.json();
  if (!r.ok) throw new Error(`${command}: ${body}`);
  return body;
}

// Script-running trace events of the renderer's main thread from the moment
// the later of the two search replies has arrived; nested ones are merged so
// that no time is counted twice.
const SCRIPT_EVENTS = new Set(['FunctionCall', 'EvaluateScript', 'RunMicrotasks', 'v8.callFunction', 'TimerFire', 'EventDispatch', 'FireAnimationFrame']);

function scriptMs(traceFile) {
  const events = JSON.parse(readFileSync(traceFile, 'utf8')).traceEvents;
  const mainThreads = new Set(
    events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`)
  );
  const searches = new Set(
    events
      .filter((e) => e.name === 'ResourceSendRequest' && /__ipc\/search_(word_groups|palette_entries)$/.test(e.args?.data?.url ?? ''))
      .map((e) => e.args.data.requestId)
  );
  const finished = events.filter((e) => e.name === 'ResourceFinish' && searches.has(e.args?.data?.requestId)).map((e) => e.ts);
  if (searches.size !== 2 || finished.length !== 2) throw new Error(`expected the two search replies in the trace, found ${finished.length}`);
  const from = Math.max(...finished);
  const spans = events
    .filter((e) => e.ph === 'X' && SCRIPT_EVENTS.has(e.name) && mainThreads.has(`${e.pid}:${e.tid}`) && e.ts + (e.dur ?? 0) > from)
    .map((e) => [Math.max(e.ts, from), e.ts + (e.dur ?? 0)])
    .sort((a, b) => a[0] - b[0]);
  let total = 0;
  let end = -Infinity;
  for (const [s, e] of spans) {
    if (e <= end) continue;
    total += e - Math.max(s, end);
    end = e;
  }
  return total / 1000;
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const traceFile = path.join(tmpdir(), `qwl-palette-trace-${process.pid}.json`);
const times = [];
try {
  // Only the bench palette is searched: the built-in one is switched off.
  for (const palette of await ipc('get_palettes')) await ipc('toggle_palette', { id: palette.id, active: false });
  const palette = await ipc('create_palette', { name: 'Bench', description: null });
  for (let g = 1; g <= GROUPS; g++) {
    const group = await ipc('create_word_group', { paletteId: palette.id, name: `Zephyr ${g}`, description: 'Winds from the west' });
    await ipc('add_word_entries', { groupId: group.id, sectionId: null, words: [`a zephyr through the reeds, number ${g}`, 'the still air'] });
  }
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: token, url }]);
  const page = await context.newPage();
  await page.goto(`${origin}/project/bench.qwl/palettes`);
  const field = page.locator('input.search');
  await field.waitFor();
  for (let i = 0; i < runs; i++) {
    await field.fill('');
    await page.locator('.group-button').nth(GROUPS - 1).waitFor();
    await browser.startTracing(page, { path: traceFile, categories: ['devtools.timeline'] });
    await page.evaluate(
      ({ groups, hits }) =>
        new Promise((resolve) => {
          const input = document.querySelector('input.search');
          input.value = 'zephyr';
          input.dispatchEvent(new Event('input', { bubbles: true }));
          const check = () => {
            if (document.querySelectorAll('.group-button').length === groups && document.querySelectorAll('.hit').length === hits) {
              requestAnimationFrame(() => setTimeout(resolve, 0));
            } else requestAnimationFrame(check);
          };
          check();
        }),
      { groups: GROUPS, hits: HITS }
    );
    await browser.stopTracing();
    times.push(scriptMs(traceFile));
  }
} finally {
  await browser.close();
  host.stop();
  rmSync(traceFile, { force: true });
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(
  `Palette search, ${GROUPS} groups and ${HITS} matching words per input, ${runs} runs: script time to apply one reply pair, median ` +
    `${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); goal under 30 ms`
);
