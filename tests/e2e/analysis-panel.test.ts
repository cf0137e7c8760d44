// The editor's Analysis tab and the home page's Comparative Works view, in
// Chromium against `quirewell-cli serve`, on a manuscript made by
// tools/oracles/make-manuscript: Word Frequency's occurrence browser and its jump,
// tools keeping their results while the writer switches, an Adverb Density
// jump, Dialogue Detection's marks following the text, a comparison work
// chosen and kept, and the library's works on the home page (as many as the
// back end lists) with an added manuscript and a two-click removal.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { buildDir, launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKE_MANUSCRIPT = path.resolve(here, '../../tools/oracles/make-manuscript');

const MANUSCRIPT = `# The Quay
“Hello,” she said softly. The lantern swung over the harbour wall and Mara watched it.
The lantern was old. Mara held the lantern close and the lantern hissed in the rain.

“Are they coming back?” he whispered quietly. The lantern dimmed over the harbour.

# The Light
The lantern burned again over the water. Mara watched the lantern from the harbour steps.
`;

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-apanel-');
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects, disableSmartQuotes: true, disableAutoCapitalize: true }, null, 2));
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-apanel-scratch-'));
  writeFileSync(path.join(scratch, 'quay.txt'), MANUSCRIPT);
  execFileSync(MAKE_MANUSCRIPT, [path.join(scratch, 'quay.txt'), path.join(projects, 'Quay.qwl')], {
    env: { ...process.env, QWL_CLI: path.join(buildDir(), 'bin', 'quirewell-cli') },
    stdio: 'ignore'
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const panel = (page: Page) => page.locator('.analysis-panel');
const selection = (page: Page) => page.evaluate(() => window.getSelection()?.toString() ?? '');
const storedPanel = async (page: Page) => JSON.parse((await pageIpc<string | null>(page, 'get_project_setting', { key: 'panel_view_state' })) ?? '{}');

async function chooseTool(page: Page, label: string): Promise<void> {
  await panel(page).getByRole('button', { name: 'Select analysis tool' }).click();
  await page.getByRole('option', { name: label }).click();
  await poll(() => panel(page).locator('.panel-select-button .panel-select-label').textContent()).toBe(label);
}

let shared: Promise<{ page: Page; errors: string[] }> | null = null;
let occurrences = 0;

/** The manuscript's editor with the Analysis tab open and Mara in the story bible. */
function editor(): Promise<{ page: Page; errors: string[] }> {
  shared ??= (async () => {
    const opened = await openProjectPage(context, server, 'Quay.qwl');
    await pageIpc(opened.page, 'create_entity', { name: 'Mara', entityType: 'character', description: '', color: null });
    await opened.page.reload();
    await opened.page.locator('.chapter-list').waitFor();
    await opened.page.locator('.side-panel .panel-tab', { hasText: 'Analysis' }).click();
    await panel(opened.page).waitFor();
    return opened;
  })();
  return shared;
}

describe('the Analysis tab', { timeout: 90_000 }, () => {
  it('offers twelve tools in four groups; Escape closes the list without a change', async () => {
    const { page } = await editor();
    await panel(page).getByRole('button', { name: 'Select analysis tool' }).click();
    const list = page.getByRole('listbox', { name: 'Select analysis tool' });
    expect(await list.locator('.panel-select-group').allTextContents()).toEqual(['Repetition', 'Style', 'Overview', 'Comparison']);
    expect((await list.getByRole('option').allTextContents()).map((s) => s.trim())).toEqual([
      'Word Frequency',
      'Cluster Finder',
      'Similar Phrasing',
      'Adverb Density',
      'Weak Words',
      'Readability Score',
      'Paragraph Length',
      'Dialogue Detection',
      'Chapter Analysis',
      'Entity Heatmap',
      'Pacing Analysis',
      'Comparative Works'
    ]);
    expect(await list.locator('.panel-select-option i.bi').count()).toBe(12);
    await page.keyboard.press('Escape');
    await poll(() => list.count()).toBe(0);
    expect(await panel(page).locator('.panel-select-button .panel-select-label').textContent()).toBe('Word Frequency');
  });

  it('scans word frequency without the story bible’s names, steps through a word’s occurrences and jumps to one', async () => {
    const { page, errors } = await editor();
    await panel(page).getByRole('button', { name: 'Scan Manuscript' }).click();
    await poll(() => panel(page).locator('.words-count').textContent()).toMatch(/^\d+ words$/);
    const words = await panel(page).locator('.word-row .word').allTextContents();
    expect(words[0]).toBe('lantern');
    expect(words).not.toContain('mara');
    expect(words).toContain('harbour');
    await panel(page).locator('.word-row', { hasText: 'lantern' }).click();
    await poll(() => panel(page).locator('.stepper .place').textContent()).toMatch(/^1 \/ \d+$/);
    occurrences = Number((await panel(page).locator('.stepper .place').textContent())!.split(' / ')[1]);
    expect(occurrences).toBeGreaterThan(1);
    expect(await panel(page).getByRole('button', { name: 'Previous occurrence' }).isDisabled()).toBe(true);
    await panel(page).getByRole('button', { name: 'Next occurrence' }).click();
    expect(await panel(page).locator('.stepper .place').textContent()).toBe(`2 / ${occurrences}`);
    expect(await panel(page).locator('.jump mark.rep-highlight').allTextContents()).toContain('lantern');
    await screenshot(page, 'analysis-frequency');
    await panel(page).getByTitle('Jump to this occurrence').click();
    await poll(() => selection(page)).toMatch(/^lantern$/i);
    expect(errors).toEqual([]);
  });

  it('keeps a tool’s results while another is shown, and the chosen tool across a reload', async () => {
    const { page } = await editor();
    await chooseTool(page, 'Cluster Finder');
    await panel(page).getByRole('button', { name: 'Find Clusters' }).click();
    await poll(() => panel(page).locator('.count-line').textContent()).toMatch(/words with clusters$/);
    await chooseTool(page, 'Word Frequency');
    expect(await panel(page).locator('.word-row .word').first().textContent()).toBe('lantern');
    expect(await panel(page).locator('.stepper .place').textContent()).toBe(`2 / ${occurrences}`);
    await chooseTool(page, 'Adverb Density');
    await poll(async () => (await storedPanel(page)).analysisTab).toBe('adverbs');
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => panel(page).locator('.panel-select-button .panel-select-label').textContent()).toBe('Adverb Density');
  });

  it('an Adverb Density jump selects the adverb', async () => {
    const { page } = await editor();
    await chooseTool(page, 'Adverb Density');
    await panel(page).getByRole('button', { name: 'Scan Dialogue Tags' }).click();
    await poll(() => panel(page).locator('.jump').count()).toBeGreaterThan(0);
    await poll(() => panel(page).locator('.count-line').textContent()).toMatch(/instances? across/);
    const target = panel(page).getByTitle('Jump to this adverb').filter({ hasText: 'quietly' });
    expect(await target.locator('.badge').allTextContents()).toContain('whispered');
    await target.click();
    await poll(() => selection(page)).toBe('quietly');
    await screenshot(page, 'analysis-adverbs');
  });

  it('Dialogue Detection marks “Hello,” and follows typing 300 ms after the last key', async () => {
    const { page } = await editor();
    await page.locator('.chapter-list .row', { hasText: 'The Quay' }).click();
    await chooseTool(page, 'Dialogue Detection');
    const sent: number[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/__ipc/extract_dialogue_in_text')) sent.push(Date.now());
    });
    await panel(page).getByRole('button', { name: 'Highlight Dialogue' }).click();
    const quotes = page.locator('.chapter-prose .debug-highlight-quote');
    const inner = page.locator('.chapter-prose .debug-highlight-inner');
    await poll(() => inner.first().textContent()).toBe('Hello,');
    expect(await quotes.evaluateAll((els) => els.slice(0, 2).map((e) => e.textContent))).toEqual(['“', '”']);
    expect(await quotes.first().evaluate((e) => getComputedStyle(e).fontWeight)).toBe('600');
    expect(await inner.first().evaluate((e) => getComputedStyle(e).borderBottomStyle)).toBe('solid');
    // The button's colour eases in.
    await poll(() => panel(page).getByRole('button', { name: 'Clear Highlights' }).evaluate((e) => getComputedStyle(e).backgroundColor)).toBe('rgb(220, 38, 38)');
    await screenshot(page, 'analysis-dialogue');

    // Type inside the span: one request once the keys stop, not one per key.
    await inner.first().click();
    await page.keyboard.press('End');
    const before = sent.length;
    await inner.first().evaluate((el) => {
      const range = document.createRange();
      range.setStart(el.firstChild!, 5);
      range.collapse(true);
      const s = window.getSelection()!;
      s.removeAllRanges();
      s.addRange(range);
    });
    await page.keyboard.type('ooo', { delay: 30 });
    const typedAt = Date.now();
    // The marks follow the edit at once; the detection runs again once the keys stop.
    await poll(() => inner.first().textContent()).toBe('Helloooo,');
    await poll(() => sent.length - before).toBeGreaterThan(0);
    await page.waitForTimeout(500);
    expect(sent.length - before).toBeLessThan(3);
    expect(await inner.first().textContent()).toBe('Helloooo,');
    expect(sent.at(-1)! - typedAt).toBeGreaterThanOrEqual(200);

    await panel(page).getByRole('button', { name: 'Clear Highlights' }).click();
    await poll(() => quotes.count()).toBe(0);
    expect(await inner.count()).toBe(0);
  });

  it('a chosen work adds the comparison column and survives a reload; a bare number is stored tagged, a bundled one compared', async () => {
    const { page } = await editor();
    // A work of the library with a stored word list (the bundled works come with the seed library).
    const id = await pageIpc<string>(page, 'save_library_book', {
      target: 'user',
      title: 'Harbour Tales',
      author: 'E. Vane',
      source: 'e2e',
      wordCount: 1234,
      analysesJson: JSON.stringify({
        frequency: [
          { word: 'harbour', total_count: 40 },
          { word: 'lantern', total_count: 30 },
          { word: 'sea', total_count: 20 }
        ]
      })
    });
    const works = await pageIpc<{ id: string }[]>(page, 'list_library_books');
    await chooseTool(page, 'Comparative Works');
    const select = panel(page).locator('select.work-select');
    await poll(() => select.locator('option').count()).toBe(works.length + 1);
    expect(await select.locator('option').first().textContent()).toBe('— No comparison —');
    expect(await select.locator(`option[value="${id}"]`).textContent()).toBe('Harbour Tales by E. Vane (yours)');
    await select.selectOption(id);
    await poll(() => panel(page).locator('.work-card .work-title').textContent()).toBe('Harbour Tales');
    expect(await panel(page).locator('.work-card .muted').last().textContent()).toMatch(/^1,234 words · imported \d{4}-\d\d-\d\d$/);
    await poll(() => pageIpc(page, 'get_project_setting', { key: 'comparative_book_id' })).toBe(id);

    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await chooseTool(page, 'Comparative Works');
    await poll(() => select.inputValue()).toBe(id);
    await chooseTool(page, 'Word Frequency');
    await poll(() => panel(page).locator('.compare-switch b').textContent()).toBe('Harbour Tales');
    await panel(page).getByRole('button', { name: 'Scan Manuscript' }).click();
    await poll(() => panel(page).locator('.column-head').allTextContents()).toEqual(['Manuscript', 'Harbour Tales']);
    // "sea" is shorter than the minimum length; lantern and harbour trade places.
    expect(await panel(page).locator('.cmp-count').textContent()).toBe('2 cmp');
    expect(await panel(page).locator('.cmp-column .word').allTextContents()).toEqual(['harbour', 'lantern']);
    expect(await panel(page).locator('.cmp-column .delta').allTextContents()).toEqual(['▲1', '▼1']);
    await screenshot(page, 'analysis-comparison');

    // A bare number from an older build is read as a seed work and written back tagged;
    // naming no work of the list, it shows no card.
    await pageIpc(page, 'set_project_setting', { key: 'comparative_book_id', value: '12' });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => pageIpc(page, 'get_project_setting', { key: 'comparative_book_id' })).toBe('seed:12');
    await chooseTool(page, 'Comparative Works');
    await poll(() => select.locator('option').count()).toBe(works.length + 1);
    expect(await panel(page).locator('.work-card').count()).toBe(0);

    // A bundled work named by a bare number: written back tagged, shown, and compared.
    await pageIpc(page, 'set_project_setting', { key: 'comparative_book_id', value: '4' });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => pageIpc(page, 'get_project_setting', { key: 'comparative_book_id' })).toBe('seed:4');
    await chooseTool(page, 'Comparative Works');
    await poll(() => panel(page).locator('.work-card .work-title').textContent()).toBe('Emma');
    await chooseTool(page, 'Word Frequency');
    await panel(page).getByRole('button', { name: 'Scan Manuscript' }).click();
    await poll(() => panel(page).locator('.column-head').allTextContents()).toEqual(['Manuscript', 'Emma']);
    expect(await panel(page).locator('.cmp-column .word').count()).toBeGreaterThan(0);
  });
});

describe('the home page’s Comparative Works', { timeout: 120_000 }, () => {
  it('lists the bundled works, adds an analysed manuscript without a reload, and removes it with two clicks within 4 s', async () => {
    const home = await context.newPage();
    const errors: string[] = [];
    home.on('pageerror', (e) => errors.push(e.message));
    await home.goto(server.origin + '/');
    await home.getByRole('button', { name: 'Comparative Works' }).click();
    const rows = home.locator('.work-row');
    const works = await pageIpc<{ id: string; origin: string; title: string }[]>(home, 'list_library_books');
    // The seven public-domain novels the program ships with.
    expect(works.filter((w) => w.origin !== 'user').map((w) => w.title).sort()).toEqual(
      ['Emma', 'Mansfield Park', 'Moby-Dick', 'Northanger Abbey', 'Persuasion', 'Pride and Prejudice', 'Sense and Sensibility'].sort()
    );
    await poll(() => rows.count()).toBe(works.length);
    expect(await home.locator('.work-row .work-title').allTextContents()).toEqual(works.map((w) => w.title));
    expect(await home.locator('.work-row .origin').allTextContents()).toEqual(works.map((w) => (w.origin === 'user' ? 'Yours' : 'Bundled')));
    expect(await home.locator('.work-row .remove').count()).toBe(works.filter((w) => w.origin === 'user').length);
    await screenshot(home, 'comparative-home');

    await home.getByRole('button', { name: '+ Add A Book I Own' }).click();
    const dialog = home.getByRole('dialog', { name: 'Add a comparison work' });
    await poll(() => dialog.locator('.manuscript-file').allTextContents()).toEqual(['Quay.qwl']);
    const opening = home.waitForRequest((r) => r.url().includes('create_webview_window'));
    await dialog.locator('.manuscript').click();
    const asked = JSON.parse((await opening).postData() ?? '{}') as { label?: string; url?: string; title?: string; options?: { label: string; url: string; title: string } };
    const plan = asked.options ?? (asked as { label: string; url: string; title: string });
    expect(plan.url).toBe(`/analyse?filepath=${encodeURIComponent(path.join(projects, 'Quay.qwl'))}&target=user`);
    expect(plan.title).toBe('Analyse — Quay');
    expect(plan.label).toMatch(/^analyse-\d+$/);

    const win = await context.newPage();
    await win.goto(`${server.origin}${plan.url}&qwl_window=${plan.label}`);
    await win.locator('.raw-heading').waitFor({ timeout: 60_000 });
    win.once('dialog', (d) => void d.accept());
    await win.getByRole('button', { name: 'Save to my library' }).click();
    await poll(() => rows.count()).toBe(works.length + 1);
    const added = (await pageIpc<{ id: string; source: string }[]>(home, 'list_library_books')).find((w) => w.source === path.join(projects, 'Quay.qwl'))!;
    const yours = home.locator(`.work-row[data-id="${added.id}"]`);
    expect(await yours.locator('.origin').textContent()).toBe('Yours');
    expect(await yours.locator('.work-line').textContent()).toMatch(/^Derived statistics from your own manuscript \([\d,]+ words\)\. Stored locally on this machine only\.$/);
    await win.close();

    const remove = yours.locator('.remove');
    await remove.click();
    expect(await remove.textContent()).toBe('Remove?');
    expect(await remove.getAttribute('title')).toBe('Click again to confirm');
    // Left alone for 4 s it disarms; the next click arms it again.
    await poll(() => remove.textContent()).toBe('×');
    expect(await remove.getAttribute('title')).toBe('Remove from your library');
    expect(await rows.count()).toBe(works.length + 1);
    await remove.click();
    await remove.click();
    await poll(() => rows.count()).toBe(works.length);
    expect(await home.locator(`.work-row[data-id="${added.id}"]`).count()).toBe(0);
    expect(errors).toEqual([]);
    await home.close();
  });
});
