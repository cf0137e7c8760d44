// The analyse window in Chromium against `quirewell-cli serve`: the seven
// analyses of another project file run in the window's own read-only project
// slot, the summary and raw blocks, the save into the comparison library and
// the news of it on the home page, with the main window's project left as
// it was; the generator of the bundled works computes the same document.
// Then the window's bad input.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Dialog, Page } from 'playwright-core';

import { buildDir, chooseProjectsFolder, launchBrowser, openContext, pageIpc, screenshot, startServer, type Server } from './harness';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKE_MANUSCRIPT = path.resolve(here, '../../tools/oracles/make-manuscript');
const SEED_LIBRARY = path.resolve(here, '../../tools/gen/seed-library.mjs');

const STEPS = [
  ['chapter', 'Chapter analysis', 'chapter_analysis'],
  ['pacing', 'Pacing (sentence length)', 'pacing_analysis'],
  ['readability', 'Readability (FK grade)', 'readability_analysis'],
  ['paragraphs', 'Paragraph length', 'paragraph_length_analysis'],
  ['adverbs', 'Adverbs in dialogue', 'adverb_analysis'],
  ['weakwords', 'Weak words', 'weak_word_analysis'],
  ['frequency', 'Word frequency', 'word_frequency']
] as const;
const RUN_COMMANDS = ['open_project', 'get_all_chapter_word_counts', ...STEPS.map((s) => s[2]), 'close_project'];

const MANUSCRIPT = `# The Quay
"Come here," she said softly. The fog was thick on the quay and the fog was cold.
He walked slowly to the end of the quay. The boats were quiet and the water was very still.

"Are they coming back?" he asked quietly. She just looked at the water and said nothing.

# The Light
The light turned over the water, over the boats, over the quay. It was really late.
"We wait," she whispered softly. The fog lifted a little and the light was there again.
`;

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;
let fog: string;
let home: Page;
const errors: string[] = [];

const sha256 = (file: string) => createHash('sha256').update(readFileSync(file)).digest('hex');

/** Opens an analyse window as the home page does; records the commands its page sends. */
/**
 * Opens the analysis window. `prepare` runs before the page loads: a route
 * added once the page runs could miss requests already on their way, and
 * the page starts its analysis as soon as it loads.
 */
async function openAnalyse(query: string, label: string, prepare?: (page: Page) => Promise<void>) {
  const url = `/analyse${query}`;
  await pageIpc(home, 'plugin:webview|create_webview_window', { label, url, title: 'Analyse', width: 1100, height: 800, resizable: true });
  const page = await context.newPage();
  if (prepare) await prepare(page);
  const pageErrors: string[] = [];
  const sent: { name: string; body: string }[] = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('request', (r) => {
    const m = /\/__ipc\/([a-z_]+)$/.exec(new URL(r.url()).pathname);
    if (m && RUN_COMMANDS.concat('save_library_book').includes(m[1])) sent.push({ name: m[1], body: r.postData() ?? '' });
  });
  await page.goto(`${server.origin}${url}${query === '' ? '?' : '&'}qwl_window=${label}`);
  return { page, errors: pageErrors, sent };
}

/** Answers the next message box; resolves to its text. */
function nextMessage(page: Page): Promise<string> {
  return new Promise((resolve) => {
    page.once('dialog', async (d: Dialog) => {
      resolve(d.message());
      await d.accept();
    });
  });
}

const received = () => home.evaluate(() => (window as unknown as { libraryEvents: unknown[] }).libraryEvents);

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-analyse-projects-'));
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-analyse-scratch-'));
  writeFileSync(path.join(scratch, 'fog.txt'), MANUSCRIPT);
  fog = path.join(scratch, 'Fog.qwl');
  execFileSync(MAKE_MANUSCRIPT, [path.join(scratch, 'fog.txt'), fog], {
    env: { ...process.env, QWL_CLI: path.join(buildDir(), 'bin', 'quirewell-cli') },
    stdio: 'ignore'
  });
  home = await context.newPage();
  home.on('pageerror', (e) => errors.push(e.message));
  await chooseProjectsFolder(home, server, projects);
  await home.locator('.empty').waitFor();
  // The main window opens a project of its own and goes back home; the
  // analysis must leave that project open and as it is.
  await home.getByRole('button', { name: '+ New Manuscript' }).click();
  await home.getByPlaceholder('Untitled manuscript...').fill('Harbour');
  await home.getByRole('button', { name: 'Create' }).click();
  await home.locator('.chapter-list').waitFor();
  await home.goto(server.origin + '/');
  await home.locator('.project-list .title').first().waitFor();
  // What reaches the main window of the library news, seen on its own event stream.
  await home.evaluate(() => {
    const w = window as unknown as { libraryEvents: unknown[] };
    w.libraryEvents = [];
    const source = new EventSource(window.__QWL_HOST__!.eventsUrl!);
    source.addEventListener('library-changed', (e) => w.libraryEvents.push(JSON.parse((e as MessageEvent).data)));
    return new Promise((resolve) => source.addEventListener('open', resolve));
  });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('analysing a project file', () => {
  it('runs the seven steps, shows the summary and saves to the library, telling the main window', async () => {
    const before = sha256(fog);
    const mainChapters = await pageIpc<{ title: string }[]>(home, 'get_chapters');

    // Hold the last step back long enough to see the progress card.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const { page, errors: pageErrors, sent } = await openAnalyse(`?filepath=${encodeURIComponent(fog)}&target=user`, 'analyse-1', (p) =>
      p.route('**/__ipc/word_frequency', async (route) => {
        await held;
        await route.continue();
      })
    );
    const card = page.locator('.progress-card');
    await expect.poll(() => card.locator('.progress-line').textContent()).toBe('6 of 7 steps');
    expect(await card.locator('h2').textContent()).toBe('Running analysis');
    expect(await card.locator('.current').textContent()).toBe('Word frequency');
    expect(await page.locator('.fill').evaluate((e) => (e as HTMLElement).style.width)).toMatch(/^85\.71/);
    expect(await page.locator('.save').count()).toBe(0);
    expect(await page.title()).toBe('Analyse — Fog');
    await screenshot(page, 'analyse-running');
    release();

    await page.locator('.raw-heading').waitFor();
    expect(sent.map((s) => s.name)).toEqual(RUN_COMMANDS);
    expect(JSON.parse(sent[0].body)).toEqual({ filepath: fog });
    expect(JSON.parse(sent.find((s) => s.name === 'word_frequency')!.body)).toEqual({ minLength: 1, minCount: 5, windowSize: null });
    expect(await page.locator('.raw-heading').textContent()).toBe('Raw analysis output');
    expect(await page.locator('.raw summary').allTextContents()).toEqual(STEPS.map(([key, label]) => `${label} (${key})`));

    // The metrics agree with the stored chapter analysis.
    await page.locator('.raw[data-key="chapter"] summary').click();
    const chapters = JSON.parse((await page.locator('.raw[data-key="chapter"] pre').textContent())!) as { total_words: number }[];
    const total = chapters.reduce((s, c) => s + c.total_words, 0);
    expect(chapters).toHaveLength(2);
    expect(total).toBeGreaterThan(60);
    expect(await page.locator('.metric .name').allTextContents()).toEqual(['Chapters', 'Total words', 'Avg chapter']);
    expect(await page.locator('.metric .value').allTextContents()).toEqual(['2', String(total), `${Math.round(total / 2)} wd`]);
    // Every kept word occurs at least five times.
    await page.locator('.raw[data-key="frequency"] summary').click();
    const words = JSON.parse((await page.locator('.raw[data-key="frequency"] pre').textContent())!) as { word: string; total_count: number }[];
    expect(words.map((w) => w.word)).toContain('the');
    for (const w of words) expect(Object.keys(w)).toEqual(['word', 'total_count']);
    expect(Math.min(...words.map((w) => w.total_count))).toBeGreaterThanOrEqual(5);

    // The title follows the field; the save names the edited title.
    await page.getByPlaceholder('Book title…').fill('Fog at Sea');
    await page.getByPlaceholder('Author (optional)').fill('E. Vane');
    expect(await page.title()).toBe('Analyse — Fog at Sea');
    await screenshot(page, 'analyse-done');
    let shown = nextMessage(page);
    await page.getByRole('button', { name: 'Save to my library' }).click();
    expect(await shown).toBe('Saved "Fog at Sea" to your comparison library.');

    const list = await pageIpc<{ id: string; source: string; wordCount: number }[]>(home, 'list_library_books');
    const row = list.find((b) => b.source === fog)!;
    expect(row.id).toMatch(/^user:\d+$/);
    await expect.poll(received).toEqual([{ id: row.id }]);
    const book = await pageIpc<{ title: string; author: string; wordCount: number; analysesJson: string }>(home, 'get_library_book', { id: row.id });
    expect([book.title, book.author, book.wordCount]).toEqual(['Fog at Sea', 'E. Vane', total]);
    expect(Object.keys(JSON.parse(book.analysesJson))).toEqual(STEPS.map((s) => s[0]));
    // The generator of the bundled works computes the same document, byte for byte.
    const generated = JSON.parse(
      execFileSync(process.execPath, [SEED_LIBRARY, 'document', fog], { env: { ...process.env, QWL_BUILD_DIR: buildDir() }, encoding: 'utf8' })
    ) as { wordCount: number; analysesJson: string };
    expect(generated.wordCount).toBe(book.wordCount);
    expect(generated.analysesJson).toBe(book.analysesJson);

    // Saving again stores into the same row and tells again.
    shown = nextMessage(page);
    await page.getByRole('button', { name: 'Save to my library' }).click();
    expect(await shown).toBe('Saved "Fog at Sea" to your comparison library.');
    await expect.poll(received).toEqual([{ id: row.id }, { id: row.id }]);
    expect((await pageIpc<{ source: string }[]>(home, 'list_library_books')).filter((b) => b.source === fog)).toHaveLength(1);

    // The analysed file is untouched and the main window still has its own project.
    expect(sha256(fog)).toBe(before);
    expect(await pageIpc(home, 'get_chapters')).toEqual(mainChapters);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('a file of the same name in another folder becomes a work of its own', async () => {
    mkdirSync(path.join(scratch, 'other'));
    const twin = path.join(scratch, 'other', 'Fog.qwl');
    copyFileSync(fog, twin);
    const { page } = await openAnalyse(`?filepath=${encodeURIComponent(twin)}&target=user`, 'analyse-2');
    await page.locator('.raw-heading').waitFor();
    const shown = nextMessage(page);
    await page.getByRole('button', { name: 'Save to my library' }).click();
    expect(await shown).toBe('Saved "Fog" to your comparison library.');
    const sources = (await pageIpc<{ source: string }[]>(home, 'list_library_books')).map((b) => b.source);
    expect(sources.filter((s) => s === fog || s === twin).sort()).toEqual([fog, twin].sort());
    await page.close();
  });
});

describe('bad input', () => {
  it('without a file says so and calls nothing', async () => {
    const { page, sent, errors: pageErrors } = await openAnalyse('', 'analyse-3');
    await expect.poll(() => page.locator('.run-error').textContent()).toBe('No project file specified');
    expect(sent).toEqual([]);
    expect(await page.locator('.save').count()).toBe(0);
    expect(pageErrors).toEqual([]);
    await page.close();
  });

  it('a text file ends in the error phase and nothing is made', async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'qwl-analyse-text-'));
    try {
      const notes = path.join(folder, 'notes.txt');
      writeFileSync(notes, 'Just some notes, not a project.\n');
      const { page, sent } = await openAnalyse(`?filepath=${encodeURIComponent(notes)}&target=user`, 'analyse-4');
      await page.locator('.run-error').waitFor();
      expect((await page.locator('.run-error').textContent())!.length).toBeGreaterThan(0);
      expect(await page.locator('.progress-card').count()).toBe(0);
      expect(await page.locator('.save').count()).toBe(0);
      await expect.poll(() => sent.map((s) => s.name)).toEqual(['open_project', 'close_project']);
      expect(readdirSync(folder)).toEqual(['notes.txt']);
      expect(readFileSync(notes, 'utf8')).toBe('Just some notes, not a project.\n');
      await page.close();
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it('the bundled library refuses the save in a normal build, and the save can be tried again', async () => {
    const before = (await received()).length;
    const { page } = await openAnalyse(`?filepath=${encodeURIComponent(fog)}&target=seed`, 'analyse-5');
    const button = page.getByRole('button', { name: 'Save to bundled library' });
    await button.waitFor();
    for (let attempt = 0; attempt < 2; attempt++) {
      const shown = nextMessage(page);
      await button.click();
      expect(await shown).toBe('Save failed: attempt to write a readonly database');
      await expect.poll(() => button.isEnabled()).toBe(true);
    }
    expect(await page.locator('.raw-heading').count()).toBe(1);
    expect((await received()).length).toBe(before);
    expect(errors).toEqual([]);
    await page.close();
  });
});
