// The five analysis windows in Chromium against `quirewell-cli serve`, over a
// project stored by tools/oracles/make-manuscript and open in the main window: each
// window by its route and label, its texts and its charts drawn; a click on
// a pacing or readability point makes the editor select that sentence; a
// paragraph click sends its preview; the heatmap without ids calls nothing;
// a comparison work from the library appears and its switch hides it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { buildDir, launchBrowser, openContext, openProjectPage, pageIpc, screenshot, settleProjectsFolder, startServer, type Server } from './harness';
import { pacingGeometry, xOf, yOf } from '../../frontend/src/lib/analysis/pacing-charts';
import { sentenceGeometry } from '../../frontend/src/lib/analysis/readability-charts';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKE_MANUSCRIPT = path.resolve(here, '../../tools/oracles/make-manuscript');

const LONG_PARAGRAPH =
  'The boats were quiet and the water was very still, and nobody on the quay said a word about the storm that was coming in from the sea.';

const MANUSCRIPT = `# The Quay
"Come here," Ann said softly. The fog was thick on the quay and the fog was cold. He walked slowly to the end of the quay.

${LONG_PARAGRAPH}

Short one.

# The Light
The light turned over the water, over the boats, over the quay. It was really late. "We wait," Ann whispered. The lamp went out at last.

# The Morning
Morning came. Ann walked to the harbour with Tom and the gulls were loud above them all day long and into the night.
`;

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;
let main: Page;
let mainErrors: string[];

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-awin-projects-');
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-awin-'));
  writeFileSync(path.join(scratch, 'harbour.txt'), MANUSCRIPT);
  execFileSync(MAKE_MANUSCRIPT, [path.join(scratch, 'harbour.txt'), path.join(projects, 'Harbour.qwl')], {
    env: { ...process.env, QWL_CLI: path.join(buildDir(), 'bin', 'quirewell-cli') },
    stdio: 'ignore'
  });
  // The main window has the project open; the analysis windows read it.
  ({ page: main, errors: mainErrors } = await openProjectPage(context, server, 'Harbour.qwl'));
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

interface Window {
  page: Page;
  errors: string[];
  commands: string[];
  emitted: unknown[];
}

/** Opens a window page by its route with a label of its kind; records its commands and the events it sends. */
async function openWindow(route: string): Promise<Window> {
  const kind = route.slice(1).split('?')[0];
  const page = await context.newPage();
  const errors: string[] = [];
  const commands: string[] = [];
  const emitted: unknown[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('request', (r) => {
    const m = /\/__ipc\/(.+)$/.exec(new URL(r.url()).pathname);
    if (!m) return;
    const name = decodeURIComponent(m[1]);
    commands.push(name);
    if (name === 'plugin:event|emit_to') emitted.push(JSON.parse(r.postData() ?? 'null'));
  });
  const sep = route.includes('?') ? '&' : '?';
  await page.goto(`${server.origin}${route}${sep}qwl_window=${kind}-${Date.now()}`);
  return { page, errors, commands, emitted };
}

/** How many pixels other than the background a canvas shows, once it is in view (charts out of view wait). */
async function inkOf(canvas: Locator): Promise<number> {
  await canvas.scrollIntoViewIfNeeded();
  const count = () =>
    canvas.evaluate((c: HTMLCanvasElement) => {
      if (c.width === 0 || c.height === 0) return 0;
      const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
      let ink = 0;
      for (let i = 0; i < data.length; i += 4) {
        const background = data[i] === 0xfa && data[i + 1] === 0xf8 && data[i + 2] === 0xf5;
        if (data[i + 3] > 0 && !background) ink++;
      }
      return ink;
    });
  await expect.poll(count).toBeGreaterThan(0);
  return count();
}

const selection = () => main.evaluate(() => window.getSelection()?.toString() ?? '');

/** Clicks a point of a chart's overlay at chart coordinates, until the editor selects `text`. */
async function clickUntilSelected(win: Window, overlay: Locator, x: number, y: number, text: string) {
  const box = (await overlay.boundingBox())!;
  // The main window's event stream may still be connecting: click until the passage shows.
  await expect
    .poll(
      async () => {
        if ((await selection()) !== text) await win.page.mouse.click(box.x + x, box.y + y);
        return selection();
      },
      { timeout: 20_000, interval: 500 }
    )
    .toBe(text);
}

describe('without a comparison', () => {
  it('the chapters window shows its cards, four charts and the table', async () => {
    const win = await openWindow('/chapters');
    const { page } = win;
    await page.locator('.card').first().waitFor();
    expect(await page.locator('h1').textContent()).toBe('Chapter Analysis');
    expect(await page.locator('.card-label').allTextContents()).toEqual([
      'Total Words',
      'Reading Time',
      'Chapters',
      'Dialogue',
      'Avg Words/Chapter',
      'Avg Sentence Length'
    ]);
    expect(await page.locator('.card-value').nth(2).textContent()).toBe('3');
    expect(await page.locator('h2').allTextContents()).toEqual([
      'Words per Chapter',
      'Narrative vs Dialogue',
      'Avg Sentence Length',
      'Vocabulary Density',
      'Chapter Breakdown'
    ]);
    expect(await page.locator('tbody tr').count()).toBe(3);
    expect(await page.locator('tbody tr').first().locator('td').first().textContent()).toBe('The Quay');
    const canvases = page.locator('canvas');
    expect(await canvases.count()).toBe(4);
    for (let i = 0; i < 4; i++) expect(await inkOf(canvases.nth(i))).toBeGreaterThan(100);
    // The reading speed changes the times at once.
    const time = page.locator('.card-value').nth(1);
    const before = await time.textContent();
    await page.locator('input.speed').fill('100');
    await expect.poll(() => time.textContent()).not.toBe(before);
    expect(await page.getByText('Compare vs').count()).toBe(0);
    await screenshot(page, 'analysis-chapters');
    expect(win.errors).toEqual([]);
    await page.close();
  });

  it('a pacing point takes the editor to its sentence', async () => {
    const win = await openWindow('/pacing');
    const { page } = win;
    const canvas = page.locator('canvas[aria-label="Pacing waveform"]');
    await canvas.waitFor();
    expect(await page.locator('h1').textContent()).toBe('Pacing Analysis');
    await expect.poll(() => page.locator('.aw-figures').textContent()).toMatch(/sentences.*avg \d+\.\d words.*3 chapters/s);
    expect(await inkOf(canvas)).toBeGreaterThan(1000);
    await page.locator('input[type=range]').first().fill('1');
    await expect.poll(() => page.locator('.value').first().textContent()).toBe('Off');

    const reply = await pageIpc<{ sentence_lengths: number[]; sentence_texts: string[] }[]>(page, 'pacing_analysis');
    const values = reply.flatMap((c) => c.sentence_lengths);
    const texts = reply.flatMap((c) => c.sentence_texts);
    const index = texts.findIndex((t) => t.startsWith('The lamp went out'));
    expect(index).toBeGreaterThan(0);
    const width = await page.locator('.chart-wrap').evaluate((e) => e.clientWidth);
    const g = pacingGeometry(values.length, 1, width, values, null);
    await screenshot(page, 'analysis-pacing');
    await clickUntilSelected(win, page.locator('canvas.overlay'), xOf(g, index), yOf(g, values[index]), texts[index]);
    expect(win.emitted[0]).toMatchObject({ target: 'main', event: 'navigate-to-position' });
    expect(win.errors).toEqual([]);
    await page.close();
  });

  it('a readability point takes the editor to its sentence', async () => {
    const win = await openWindow('/readability');
    const { page } = win;
    await page.getByText('Sentence-Level Detail').waitFor();
    expect(await page.locator('.grade-value').textContent()).toMatch(/^Grade -?\d+\.\d$/);
    expect(await page.locator('.band').textContent()).toMatch(/^(Very easy|Easy|Standard|Advanced|Very complex)$/);
    expect(await page.locator('.aw-figures').textContent()).toMatch(/^\d+ words · \d+ sentences · \d+ syllables$/);
    expect(await page.locator('h3.chapter-heading').count()).toBe(3);
    const overview = page.locator('canvas[aria-label="Chapter grades"]');
    expect(await inkOf(overview)).toBeGreaterThan(1000);
    await page.locator('input[type=range]').fill('1');
    await expect.poll(() => page.locator('.value').textContent()).toBe('Off');

    const report = await pageIpc<{ chapters: { chapter_title: string; sentence_grades: number[]; sentence_texts: string[] }[] }>(page, 'readability_analysis');
    const chapter = report.chapters[1];
    const k = chapter.sentence_texts.findIndex((t) => t.startsWith('The lamp went out'));
    expect(k).toBeGreaterThan(0);
    const chart = page.locator(`canvas[aria-label="Sentence grades of ${chapter.chapter_title}"]`);
    expect(await inkOf(chart)).toBeGreaterThan(500);
    const width = await chart.evaluate((c) => c.closest('.chart-wrap')!.clientWidth);
    const g = sentenceGeometry(chapter.sentence_grades, 1, width);
    const x = 40 + k * g.step;
    const y = 25 + 120 * (1 - g.smoothed[k] / g.top);
    await screenshot(page, 'analysis-readability');
    await clickUntilSelected(win, chart.locator('xpath=following-sibling::canvas'), x, y, chapter.sentence_texts[k]);
    expect(win.errors).toEqual([]);
    await page.close();
  });

  it('a paragraph click sends the first 60 characters of its preview', async () => {
    const win = await openWindow('/paragraphs');
    const { page } = win;
    await page.locator('.chapter').first().waitFor();
    expect(await page.locator('h1').textContent()).toBe('Paragraph Length');
    expect(await page.locator('.chapter h3').allTextContents()).toEqual(['The Quay', 'The Light', 'The Morning']);
    expect(await page.locator('.chapter').first().locator('.stats').textContent()).toMatch(/^3 paragraphs/);
    const slot = page.locator('.chapter').first().locator('.slot').nth(1);
    await slot.hover();
    expect(await page.locator('.tooltip-title').textContent()).toBe(`#2 - ${LONG_PARAGRAPH.split(' ').length} words`);
    expect(await page.locator('.tooltip-preview').textContent()).toBe(LONG_PARAGRAPH.slice(0, 60) + '...');
    await screenshot(page, 'analysis-paragraphs');
    await slot.click();
    await expect.poll(() => win.emitted.length).toBeGreaterThan(0);
    expect(win.emitted[0]).toMatchObject({ target: 'main', event: 'navigate-to-position', payload: { searchText: LONG_PARAGRAPH.slice(0, 60) } });
    expect(win.errors).toEqual([]);
    await page.close();
  });
});

describe('entity heatmap', () => {
  it('without ids shows the no-data text and calls nothing', async () => {
    for (const route of ['/heatmap', '/heatmap?entities=x,y']) {
      const win = await openWindow(route);
      await win.page.getByText('No data. Close this window and try again.').waitFor();
      expect(win.commands).not.toContain('generate_heatmap');
      await win.page.close();
    }
  });

  it('maps the chosen entities per chapter and per sentence', async () => {
    const ann = await pageIpc<number>(main, 'create_entity', { name: 'Ann', entityType: 'character', description: '', color: '#c0392b' });
    const tom = await pageIpc<number>(main, 'create_entity', { name: 'Tom', entityType: 'character', description: '', color: null });
    const win = await openWindow(`/heatmap?entities=${ann},x,${tom}`);
    const { page } = win;
    const grid = page.locator('canvas[aria-label="Chapter Grid"]');
    await grid.waitFor();
    expect(await page.locator('h1').textContent()).toBe('Entity Presence Heatmap');
    expect(await page.locator('.legend .name').allTextContents()).toEqual(['Ann', 'Tom']);
    expect(await inkOf(grid)).toBeGreaterThan(500);
    await screenshot(page, 'analysis-heatmap');
    await page.getByRole('tab', { name: 'Sentence Timeline' }).click();
    const timeline = page.locator('canvas[aria-label="Sentence Timeline"]');
    await timeline.waitFor();
    expect(await inkOf(timeline)).toBeGreaterThan(100);
    expect(win.commands.filter((c) => c === 'generate_heatmap')).toHaveLength(1);
    expect(win.errors).toEqual([]);
    await page.close();
  });
});

describe('with a comparison work', () => {
  beforeAll(async () => {
    const doc = {
      chapter: [
        { chapter_id: 1, chapter_title: 'Their First', total_words: 900, dialogue_words: 300, narrative_words: 600, sentence_count: 60, paragraph_count: 20, avg_sentence_length: 15, avg_paragraph_length: 45, longest_sentence: 40, shortest_sentence: 2, unique_words: 400, vocabulary_density: 0.44 }
      ],
      pacing: [{ chapter_id: 1, chapter_title: 'Their First', sentence_lengths: [30, 2, 30, 2, 30, 2] }],
      readability: { manuscript_grade: 9.5, chapters: [{ chapter_id: 1, chapter_title: 'Their First', grade_level: 9.5, total_words: 900 }] },
      paragraphs: { chapters: [{ chapter_id: 1, chapter_title: 'Their First', total_paragraphs: 3, avg_length: 40, variation_pct: 50, paragraphs: [{ word_count: 10 }, { word_count: 70 }, { word_count: 40 }] }] }
    };
    const id = await pageIpc<string>(main, 'save_library_book', {
      target: 'user',
      title: 'Their Book',
      author: 'Someone',
      source: 'test',
      wordCount: 900,
      analysesJson: JSON.stringify(doc)
    });
    await pageIpc(main, 'set_project_setting', { key: 'comparative_book_id', value: id });
  });

  it('the paragraphs overlay shows and its switch hides it', async () => {
    const { page, errors } = await openWindow('/paragraphs');
    const toggle = page.getByLabel(/Show comparison vs/);
    await toggle.waitFor();
    expect(await page.locator('.compare-toggle b').textContent()).toBe('Their Book');
    await expect.poll(() => page.locator('svg.overlay').count()).toBe(1);
    expect(await page.locator('svg.overlay circle').count()).toBe(3);
    expect(await page.locator('.chapter').first().locator('.aw-compare').textContent()).toBe('vs 3 paras, avg 40w, variation 50%');
    await toggle.uncheck();
    await expect.poll(() => page.locator('svg.overlay').count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('the pacing, chapters and readability windows lay the work over their charts', async () => {
    const pacing = await openWindow('/pacing');
    const compare = pacing.page.getByLabel('Compare vs Their Book');
    await compare.waitFor();
    await pacing.page.getByText('compressed or stretched').waitFor();
    await screenshot(pacing.page, 'analysis-pacing-compared');
    await compare.uncheck();
    await expect.poll(() => pacing.page.getByText('compressed or stretched').count()).toBe(0);
    await pacing.page.close();

    const chapters = await openWindow('/chapters');
    const canvas = chapters.page.locator('canvas').first();
    await chapters.page.getByLabel('Compare vs Their Book').waitFor();
    const compared = await canvas.evaluate((c: HTMLCanvasElement) => c.toDataURL());
    await chapters.page.getByLabel('Compare vs Their Book').uncheck();
    await expect.poll(() => canvas.evaluate((c: HTMLCanvasElement) => c.toDataURL())).not.toBe(compared);
    await chapters.page.close();

    const readability = await openWindow('/readability');
    await readability.page.getByText('Standardise comparison book length vs').waitFor();
    expect(await readability.page.locator('.grade .aw-compare').textContent()).toBe('vs Their Book - Grade 9.5');
    expect(readability.errors).toEqual([]);
    await readability.page.close();
  });
});

describe('the main window', () => {
  it('raised no page errors', () => {
    expect(mainErrors).toEqual([]);
  });
});
