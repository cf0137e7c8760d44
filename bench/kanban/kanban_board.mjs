// The Chapters board of a 60-chapter book with 600 planning notes in
// headless Chromium against `quirewell-cli serve`: from a click on the
// "Kanban" entry of the project's navigation (the page is left on the
// outline) to the board showing every column and card, one frame painted and
// the main thread free again. Goal: median under 500 ms. Uses the
// playwright-core of tests/e2e and Debian's chromium.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBenchHost } from '../common/bench_host.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const build = process.env.QWL_BUILD_DIR ?? path.join(root, 'build');
const runs = Number(process.env.QWL_BENCH_RUNS ?? 15);
const CHAPTERS = 60;
const NOTES_PER_CHAPTER = 10;

const host = await startBenchHost(build, 'qwl-kanban-', ['bench.qwl']);
const { url, token } = host;
const origin = host.origin;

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

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
});
const times = [];
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addCookies([{ name: 'qwl_token', value: token, url }]);
  const page = await context.newPage();
  const outline = `${origin}/project/bench.qwl/outline`;
  await page.goto(outline);
  await page.locator('h1', { hasText: 'Chapter Outline' }).waitFor();
  await ipc('set_backup_interval', { minutes: 0 });
  for (let c = 1; c <= CHAPTERS; c++) {
    const id = await ipc('add_chapter', { title: `Chapter ${c}` });
    for (let n = 1; n <= NOTES_PER_CHAPTER; n++) {
      await ipc('add_chapter_planning_note', { chapterId: id, title: '', description: `Note ${n} of chapter ${c}: the harbour at dawn, and what the keeper saw from the lamp room.` });
    }
  }
  for (let i = 0; i < runs; i++) {
    await page.goto(outline);
    await page.locator('.outline-card').first().waitFor();
    const ms = await page.evaluate(({ columns, cards }) => new Promise((resolve) => {
      const start = performance.now();
      document.querySelector('a[href$="/kanban"]').click();
      const check = () => {
        if (document.querySelectorAll('.kanban-column').length === columns && document.querySelectorAll('.card-slot').length === cards) {
          // Painted, and the main thread free for the writer's next input.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        } else requestAnimationFrame(check);
      };
      check();
    }), { columns: CHAPTERS, cards: CHAPTERS * NOTES_PER_CHAPTER });
    times.push(ms);
  }
} finally {
  await browser.close();
  host.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`Chapters board, ${CHAPTERS} chapters and ${CHAPTERS * NOTES_PER_CHAPTER} notes, ${runs} runs: interactive after navigation median ` +
  `${median(times).toFixed(1)} ms (min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)}); goal under 500 ms`);
