// The import window in Chromium against `quirewell-cli serve`: a manuscript
// read into blocks and breaks, breaks edited, the method switched, the
// project built in the window's own project slot, the home list told, and
// the main window's project left as it was; a novel-sized manuscript drawn
// a screenful at a time. Then the window's bad input.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Dialog, Page } from 'playwright-core';

import { buildDir, chooseProjectsFolder, launchBrowser, openContext, pageIpc, screenshot, startServer, storedChapterText, type Server } from './harness';
import { BIG_BOOK, bigBookText } from './big-book.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const THREE_CHAPTERS = path.resolve(here, '../fixtures/import/lo-three-chapters.docx');

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;
let home: Page;
const errors: string[] = [];

const cli = (...args: string[]) => execFileSync(path.join(buildDir(), 'bin', 'quirewell-cli'), args, { encoding: 'utf8' });
const sqlite = (file: string, sql: string) => JSON.parse(execFileSync('sqlite3', ['-json', file, sql], { encoding: 'utf8' }) || '[]');
const hostActions = async () =>
  (await fetch(server.origin + '/__test/host-actions', { headers: { 'X-Qwl-Token': server.token } }).then((r) => r.json())) as Record<string, unknown>[];
const homeTitles = () => home.locator('.project-list .title').allTextContents();

/**
 * A DOCX of the given paragraphs, made here with Python's zipfile: the parts
 * a word processor's reader needs and nothing more. A paragraph is [style, text].
 * With `raw` the texts go into the XML as they are (references and all).
 */
function makeDocx(name: string, paragraphs: [string, string][], raw = false): string {
  const escape = (t: string) => (raw ? t : t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));
  const body = paragraphs
    .map(([style, text]) => `<w:p><w:pPr><w:pStyle w:val="${style}"/></w:pPr><w:r><w:t xml:space="preserve">${escape(text)}</w:t></w:r></w:p>`)
    .join('');
  const document = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`;
  const types = `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`;
  const file = path.join(scratch, name);
  // The parts go through files: a novel's document is larger than one argument may be.
  const typesFile = `${file}.types.xml`;
  const documentFile = `${file}.document.xml`;
  writeFileSync(typesFile, types);
  writeFileSync(documentFile, document);
  execFileSync('python3', [
    '-c',
    'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)\nz.write(sys.argv[2], "[Content_Types].xml")\nz.write(sys.argv[3], "word/document.xml")\nz.close()',
    file,
    typesFile,
    documentFile
  ]);
  rmSync(typesFile);
  rmSync(documentFile);
  return file;
}

/** Opens an import window as the home page does (a window of the host, then its page). */
async function openImport(manuscript: string | null, label: string): Promise<{ page: Page; errors: string[] }> {
  const url = manuscript === null ? '/import' : `/import?path=${encodeURIComponent(manuscript)}`;
  await pageIpc(home, 'plugin:webview|create_webview_window', { label, url, title: 'Import manuscript', width: 1100, height: 800, resizable: true });
  const page = await context.newPage();
  const pageErrors: string[] = [];
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(`${server.origin}${url}${manuscript === null ? '?' : '&'}qwl_window=${label}`);
  return { page, errors: pageErrors };
}

/** Answers the next alert or confirmation; resolves to its text. */
function answerNext(page: Page, accept: boolean): Promise<string> {
  return new Promise((resolve) => {
    page.once('dialog', async (d: Dialog) => {
      resolve(d.message());
      await (accept ? d.accept() : d.dismiss());
    });
  });
}

const breakTitles = (page: Page) => page.locator('.break-title').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));
const breakIds = (page: Page) => page.locator('.break-bar').evaluateAll((els) => els.map((e) => e.id));

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-import-projects-'));
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-import-scratch-'));
  home = await context.newPage();
  home.on('pageerror', (e) => errors.push(e.message));
  await chooseProjectsFolder(home, server, projects);
  await home.locator('.empty').waitFor();
  // The main window opens a project of its own and goes back home; the
  // import must leave that project open and as it is.
  await home.getByRole('button', { name: '+ New Manuscript' }).click();
  await home.getByPlaceholder('Untitled manuscript...').fill('Harbour');
  await home.getByRole('button', { name: 'Create' }).click();
  await home.locator('.chapter-list').waitFor();
  await home.goto(server.origin + '/');
  await home.locator('.project-list .title').first().waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

describe('importing a manuscript', () => {
  it('edits the proposal, builds the project in its own slot and tells the home page', async () => {
    await expect.poll(homeTitles).toEqual(['Harbour']);
    const { page, errors: importErrors } = await openImport(THREE_CHAPTERS, 'import-1');
    await expect.poll(() => page.title()).toBe('Import manuscript — QWL');
    await page.locator('#blk-7').waitFor();
    expect(await page.locator('.block').count()).toBe(8);
    expect(await breakIds(page)).toEqual(['brk-0', 'brk-3', 'brk-6']);
    expect(await page.locator('.title-field').inputValue()).toBe('lo-three-chapters');
    expect(await page.locator('.format-badge').textContent()).toBe('DOCX');
    expect(await page.locator('select').inputValue()).toBe('heading');
    expect(await page.locator('.count').textContent()).toBe('3 chapters');
    expect(await page.locator('.zoom').textContent()).toBe('85%');
    // Three short chapters: each is listed.
    expect(await page.locator('.problems h2').textContent()).toBe('⚠ 3 things to check');

    // Remove the third break and put it back: it comes back as the writer's own.
    await page.locator('#brk-6 .remove').click();
    expect(await breakIds(page)).toEqual(['brk-0', 'brk-3']);
    expect(await page.getByRole('button', { name: 'Import 2 chapters' }).count()).toBe(1);
    const gapBefore6 = page.locator('#blk-6').locator('xpath=preceding-sibling::*[1]');
    expect(await gapBefore6.getAttribute('title')).toBe('Insert chapter break here');
    await gapBefore6.hover();
    await gapBefore6.click();
    expect(await breakIds(page)).toEqual(['brk-0', 'brk-3', 'brk-6']);
    expect(await page.locator('#brk-6 .source').textContent()).toBe('manual');
    await page.locator('#brk-3 .break-title').fill('The Fog');

    // A writer's break makes a new detection ask first; declining keeps everything.
    const declined = answerNext(page, false);
    await page.locator('select').selectOption('page_break');
    expect(await declined).toBe('Re-running detection will discard your manual edits. Continue?');
    expect(await page.locator('select').inputValue()).toBe('heading');
    expect(await breakTitles(page)).toEqual(['Chapter One', 'The Fog', 'Chapter Three']);

    const accepted = answerNext(page, true);
    await page.locator('select').selectOption('page_break');
    await accepted;
    await expect.poll(() => page.locator('select').inputValue()).toBe('page_break');
    await expect.poll(() => breakTitles(page)).toEqual(['Chapter One', 'Chapter Two', 'Chapter Three']);
    expect(await page.locator('#brk-0 .source').textContent()).toBe('manual');
    await page.locator('#brk-3 .break-title').fill('The Fog');
    await page.locator('.title-field').fill('The Drowned Bell');

    // Ctrl+wheel over the manuscript zooms it, a plain wheel does not.
    await page.locator('#blk-1').hover();
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, 100);
    await page.mouse.wheel(0, -100);
    await page.keyboard.up('Control');
    await expect.poll(() => page.locator('.zoom').textContent()).toBe('80%');
    await page.mouse.wheel(0, 100);
    expect(await page.locator('.zoom').textContent()).toBe('80%');
    expect(await page.locator('.manuscript').evaluate((e) => (e as HTMLElement).style.fontSize)).toBe('0.8rem');
    expect(await page.locator('.zoom').getAttribute('title')).toBe('Hold Ctrl and scroll to zoom');
    await screenshot(page, 'import-ready');

    // Hold the last chapter's content back long enough to see the overlay.
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    let stored = 0;
    await page.route('**/__ipc/update_chapter_content', async (route) => {
      if (++stored === 3) await held;
      await route.continue();
    });
    await page.getByRole('button', { name: 'Import 3 chapters' }).click();
    const card = page.locator('.overlay .card');
    await expect.poll(() => card.locator('.progress-text').textContent()).toBe('3 of 3 chapters');
    expect(await card.locator('h2').textContent()).toBe('Importing manuscript');
    expect(await card.locator('.status').textContent()).toBe('Chapter Three');
    expect(await page.locator('.title-field').isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Importing…' }).isDisabled()).toBe(true);
    await screenshot(page, 'import-importing');
    release();

    await expect
      .poll(async () => (await hostActions()).filter((a) => a.action === 'close_window').map((a) => a.label))
      .toEqual(['import-1']);
    // The file name is made from the title; the book is called what was typed.
    await expect.poll(homeTitles).toEqual(['Harbour', 'The Drowned Bell']);

    const file = path.join(projects, 'the-drowned-bell.qwl');
    expect(sqlite(file, 'SELECT title FROM books')).toEqual([{ title: 'The Drowned Bell' }]);
    expect(sqlite(file, 'SELECT title FROM chapters WHERE deleted = 0 AND version_of IS NULL ORDER BY sort_order')).toEqual([
      { title: 'Chapter One' },
      { title: 'The Fog' },
      { title: 'Chapter Three' }
    ]);

    // The stored documents, read by the back end's own reader (paragraphs
    // apart by an empty line): a heading
    // line that became the title is not repeated; the renamed chapter keeps it.
    const reader = await openImport(null, 'import-reader');
    await pageIpc(reader.page, 'open_project', { filepath: file });
    const chapters = await pageIpc<{ id: number; title: string }[]>(reader.page, 'get_chapters_meta');
    const texts: string[] = [];
    for (const c of chapters) texts.push(await storedChapterText(reader.page, c.id, scratch));
    expect(texts).toEqual([
      'The lighthouse keeper counted seven ships before dawn.\n\nNobody on the quay believed him, least of all his sister.',
      'Chapter Two\n\nBy noon the fog had lifted & the harbour was empty.\n\nShe walked the length of the breakwater twice.',
      'The eighth ship came in with the tide.'
    ]);
    // The word counts the back end keeps agree with the reader's.
    const counts = await pageIpc<[number, number][]>(reader.page, 'get_all_chapter_word_counts');
    for (const [k, text] of texts.entries()) {
      expect(counts[k][1]).toBe(await pageIpc<number>(reader.page, 'count_words', { text }));
      const bytes = await pageIpc<{ content: number[] }>(reader.page, 'get_chapter', { id: chapters[k].id });
      const docFile = path.join(scratch, `words-${k}.ydoc`);
      writeFileSync(docFile, Buffer.from(bytes.content));
      expect(Number(cli('doc', 'words', docFile).trim())).toBe(counts[k][1]);
    }
    await reader.page.close();

    // The main window's project is still its own: no re-open needed.
    const mainChapters = await pageIpc<{ title: string }[]>(home, 'get_chapters');
    expect(mainChapters.map((c) => c.title)).toEqual(['Chapter 1']);
    expect(importErrors).toEqual([]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('warns about text before the first chapter and imports from the first break on', async () => {
    const long = 'x'.repeat(90);
    const file = makeDocx('front-matter.docx', [
      ['Normal', 'A title page'],
      ['Heading1', 'Part One'],
      ['Normal', 'Words of part one.'],
      ['Heading1', long],
      ['Normal', 'Words of part two.']
    ]);
    const { page, errors: importErrors } = await openImport(file, 'import-2');
    await page.locator('#blk-4').waitFor();
    expect(await breakIds(page)).toEqual(['brk-1', 'brk-3']);
    await expect
      .poll(() => page.locator('.problems li').allTextContents())
      .toEqual([
        '1 block before the first chapter will not be imported',
        '“Part One” is unusually short (6 words)',
        `“${'x'.repeat(77)}…” is unusually short (5 words)`
      ]);
    // A gap button before the very first block too.
    await page.locator('#blk-0').hover();
    await page.getByTitle('Insert chapter break here').first().click();
    expect(await breakIds(page)).toEqual(['brk-0', 'brk-1', 'brk-3']);
    await page.locator('#brk-0 .remove').click();
    await page.getByRole('button', { name: 'Import 2 chapters' }).click();
    await expect.poll(async () => (await hostActions()).some((a) => a.action === 'close_window' && a.label === 'import-2')).toBe(true);

    const made = path.join(projects, 'front-matter.qwl');
    expect(sqlite(made, 'SELECT title FROM chapters WHERE deleted = 0 ORDER BY sort_order').map((r: { title: string }) => r.title)).toEqual([
      'Part One',
      `${'x'.repeat(77)}…`
    ]);
    const reader = await openImport(null, 'import-reader-2');
    await pageIpc(reader.page, 'open_project', { filepath: made });
    const [first, second] = await pageIpc<{ id: number }[]>(reader.page, 'get_chapters_meta');
    expect(await storedChapterText(reader.page, first.id, scratch)).toBe('Words of part one.');
    // The shortened title differs from the heading, so the heading stays.
    expect(await storedChapterText(reader.page, second.id, scratch)).toBe(`${long}\n\nWords of part two.`);
    await reader.page.close();
    expect(importErrors).toEqual([]);
    await page.close();
  });
});

describe('text read with changes', () => {
  it('keeps the text around an entity the file never declares and says what was left out', async () => {
    const file = makeDocx(
      'entities.docx',
      [
        ['Heading1', 'One'],
        ['Normal', 'Caf&eacute; au lait &amp; more&nbsp;'],
        ['Heading1', 'Two'],
        ['Normal', 'Plain words.']
      ],
      true
    );
    const { page, errors: importErrors } = await openImport(file, 'import-entities');
    await page.locator('#blk-3').waitFor();
    expect(await page.locator('#blk-1').textContent()).toBe('Caf au lait & more');
    const note = '2 references to undeclared entities were left out of the text (&eacute;, &nbsp;); the text around them was kept.';
    const notes = page.getByRole('region', { name: 'Notes on reading the file' });
    expect(await notes.locator('li').allTextContents()).toEqual([note]);
    // Read again by another method, the note stays; the page is usable in a
    // narrow window and in the dark theme, the note wrapping inside it.
    await page.locator('select').selectOption('pattern');
    await expect.poll(() => page.locator('.count').textContent()).toBe('1 chapter');
    expect(await notes.locator('li').allTextContents()).toEqual([note]);
    await page.setViewportSize({ width: 420, height: 700 });
    const box = await notes.boundingBox();
    expect(box !== null && box.x >= 0 && box.x + box.width <= 420).toBe(true);
    // Dark colours as the theme sets them on the root: the note follows them.
    await page.evaluate(() => {
      document.documentElement.style.setProperty('--qwl-bg', '#1c1a18');
      document.documentElement.style.setProperty('--qwl-text', '#e8e2d9');
    });
    const colours = await notes.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.backgroundColor, getComputedStyle(el.querySelector('li')!).color];
    });
    expect(colours).toEqual(['rgb(28, 26, 24)', 'rgb(232, 226, 217)']);
    await screenshot(page, 'import-entities-narrow-dark');
    // A file read without changes shows no note.
    const { page: plain } = await openImport(THREE_CHAPTERS, 'import-plain');
    await plain.locator('#blk-7').waitFor();
    expect(await plain.locator('.warnings').count()).toBe(0);
    await plain.close();
    expect(importErrors).toEqual([]);
    await page.close();
  });
});

describe('a novel-sized manuscript', () => {
  it('150,000 words: breaks proposed, the preview drawn a screenful at a time, one break removed, the project built', { timeout: 180_000 }, async () => {
    // The book of the long-book tests, as a word processor would hold it:
    // a level-one heading per chapter, one paragraph per block.
    const paragraphs: [string, string][] = [];
    for (const line of bigBookText().split('\n\n')) {
      if (line.startsWith('# ')) paragraphs.push(['Heading1', line.slice(2)]);
      else if (line.trim() !== '') paragraphs.push(['Normal', line.trim()]);
    }
    const file = makeDocx('novel.docx', paragraphs);
    const { page, errors: importErrors } = await openImport(file, 'import-novel');
    await expect.poll(() => page.locator('.count').textContent(), { timeout: 60_000 }).toBe(`${BIG_BOOK.chapters} chapters`);
    await page.locator('#blk-0').waitFor();
    // A screenful of the blocks is in the page, not the whole book.
    const drawn = await page.locator('.block').count();
    expect(drawn).toBeGreaterThan(3);
    expect(drawn).toBeLessThan(300);
    expect(paragraphs.length).toBeGreaterThan(2000);

    // Far down the manuscript, a detected break is shown and removed.
    const body = page.locator('main.body');
    await body.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    const bar = page.locator('.break-bar').first();
    for (let i = 0; i < 40 && (await bar.count()) === 0; i++) {
      await body.evaluate((el) => (el.scrollTop += el.clientHeight / 2));
      await page.waitForTimeout(50);
    }
    await expect.poll(() => bar.count()).toBe(1);
    const id = (await bar.getAttribute('id'))!;
    const block = Number(id.slice('brk-'.length));
    expect(block).toBeGreaterThan(500);
    expect(await bar.locator('.break-title').inputValue()).toBe(paragraphs[block][1]);
    await bar.locator('.remove').click();
    await expect.poll(() => page.locator('.count').textContent()).toBe(`${BIG_BOOK.chapters - 1} chapters`);
    expect(await page.locator(`#${id}`).count()).toBe(0);
    // Where the break was, a gap button offers to put it back.
    expect(await page.locator(`#blk-${block}`).locator('xpath=preceding-sibling::*[1]').getAttribute('title')).toBe('Insert chapter break here');
    await screenshot(page, 'import-novel');

    // The last break without a title is listed as a problem; its button
    // brings that break, far below, to the middle of the view.
    await body.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const lastHeading = paragraphs.findLastIndex(([style]) => style === 'Heading1');
    for (let i = 0; i < 100 && (await page.locator(`#brk-${lastHeading}`).count()) === 0; i++) {
      await body.evaluate((el) => (el.scrollTop -= el.clientHeight / 2));
      await page.waitForTimeout(50);
    }
    await expect.poll(() => page.locator(`#brk-${lastHeading}`).count()).toBe(1);
    await page.locator(`#brk-${lastHeading} .break-title`).fill('');
    const problem = page.locator('.problems button', { hasText: `Chapter at block ${lastHeading} has no title` });
    await body.evaluate((el) => (el.scrollTop = 0));
    await problem.click();
    const centre = () =>
      page.evaluate((id) => {
        const bar = document.getElementById(id);
        const view = document.querySelector('main.body')!.getBoundingClientRect();
        if (!bar) return null;
        const box = bar.getBoundingClientRect();
        return Math.abs((box.top + box.bottom) / 2 - (view.top + view.bottom) / 2) < view.height / 4;
      }, `blk-${lastHeading}`);
    await expect.poll(centre, { timeout: 15_000 }).toBe(true);

    await page.locator('.title-field').fill('Long Novel');
    await page.getByRole('button', { name: `Import ${BIG_BOOK.chapters - 1} chapters` }).click();
    await expect.poll(async () => (await hostActions()).some((a) => a.action === 'close_window' && a.label === 'import-novel'), { timeout: 120_000 }).toBe(true);
    const made = path.join(projects, 'long-novel.qwl');
    expect(sqlite(made, 'SELECT COUNT(*) AS n FROM chapters WHERE deleted = 0 AND version_of IS NULL')).toEqual([{ n: BIG_BOOK.chapters - 1 }]);
    // Every word came over; the removed break's heading line is text of the
    // chapter before, and the untitled chapter's heading, which is not its
    // title ("Chapter 39" now), stays in its text.
    const reader = await openImport(null, 'import-reader-novel');
    await pageIpc(reader.page, 'open_project', { filepath: made });
    const counts = await pageIpc<[number, number][]>(reader.page, 'get_all_chapter_word_counts');
    const headingWords = paragraphs[block][1].split(/\s+/).length + paragraphs[lastHeading][1].split(/\s+/).length;
    expect(counts.reduce((n, [, words]) => n + words, 0)).toBe(BIG_BOOK.chapters * BIG_BOOK.wordsPerChapter + headingWords);
    await reader.page.close();
    expect(importErrors).toEqual([]);
    await page.close();
  });
});

describe('bad input', () => {
  it('ends at once with a plain error for a pipe and for a file nested a million deep', async () => {
    const pipe = path.join(scratch, 'pipe.docx');
    execFileSync('mkfifo', [pipe]);
    const { page } = await openImport(pipe, 'import-pipe');
    await expect.poll(() => page.locator('.state.error').textContent()).toBe('open failed: not a regular file');
    expect(await page.locator('button.primary').isDisabled()).toBe(true);
    await page.close();
    const nested = path.join(scratch, 'nested.docx');
    execFileSync('python3', [
      '-c',
      'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)\nz.writestr("word/document.xml", "<w:document><w:body>" + "<w:sdt>" * 1000000)\nz.close()',
      nested
    ]);
    const deep = await openImport(nested, 'import-nested');
    await expect
      .poll(() => deep.page.locator('.state.error').textContent())
      .toBe('The file nests its elements more than 512 levels deep, deeper than any manuscript; it was not imported.');
    await deep.page.close();
  });

  it('without a path says so and cannot import', async () => {
    const { page } = await openImport(null, 'import-3');
    await expect.poll(() => page.locator('.state.error').textContent()).toBe('No file specified');
    expect(await page.locator('button.primary').isDisabled()).toBe(true);
    expect(await page.locator('.format-badge').textContent()).toBe('...');
    await page.close();
  });

  it('shows a reading failure and lets the selector try again', async () => {
    const { page } = await openImport(path.join(scratch, 'notes.txt'), 'import-4');
    const message = 'Unsupported file format. Only .docx, .odt and .epub are supported.';
    await expect.poll(() => page.locator('.state.error').textContent()).toBe(message);
    let asked = 0;
    page.on('request', (r) => {
      if (r.url().endsWith('/__ipc/parse_import_file')) asked++;
    });
    await page.locator('select').selectOption('pattern');
    await expect.poll(() => asked).toBe(1);
    await expect.poll(() => page.locator('.state.error').textContent()).toBe(message);
    expect(await page.locator('button.primary').isDisabled()).toBe(true);
    await page.close();
  });

  it('refuses an empty title, no breaks, an existing project and a missing folder, and retries only its own file', async () => {
    const { page, errors: importErrors } = await openImport(THREE_CHAPTERS, 'import-5');
    await page.locator('#blk-7').waitFor();
    const importButton = page.locator('button.primary');

    await page.locator('.title-field').fill('   ');
    let said = answerNext(page, true);
    await importButton.click();
    expect(await said).toBe('Please enter a project title.');

    // An existing project's name: refused, and its file is not touched.
    const existing = path.join(projects, 'harbour.qwl');
    const before = readFileSync(existing);
    await page.locator('.title-field').fill('Harbour');
    said = answerNext(page, true);
    await importButton.click();
    expect(await said).toBe('Import failed: A project file named "harbour.qwl" already exists in your projects folder. Choose a different title.');
    expect(readFileSync(existing).equals(before)).toBe(true);

    // No projects folder configured.
    const settingsFile = path.join(server.dataDir, 'settings.json');
    const settings = readFileSync(settingsFile, 'utf8');
    writeFileSync(settingsFile, JSON.stringify({ ...JSON.parse(settings), projectsDir: '' }));
    said = answerNext(page, true);
    await page.locator('.title-field').fill('Second Try');
    await importButton.click();
    expect(await said).toBe('Import failed: Error: No projects directory configured');
    writeFileSync(settingsFile, settings);

    // A command failing halfway: the window stays open and a retry clears
    // and refills only the file it made.
    let failed = false;
    await page.route('**/__ipc/update_chapter_content', async (route) => {
      if (!failed) {
        failed = true;
        await route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') });
      } else await route.continue();
    });
    said = answerNext(page, true);
    await importButton.click();
    expect(await said).toBe('Import failed: database is locked');
    expect(await page.locator('.overlay').count()).toBe(0);
    const made = path.join(projects, 'second-try.qwl');
    expect(sqlite(made, 'SELECT title FROM chapters WHERE deleted = 0')).toEqual([{ title: 'Chapter One' }]);

    await importButton.click();
    await expect.poll(async () => (await hostActions()).some((a) => a.action === 'close_window' && a.label === 'import-5')).toBe(true);
    expect(sqlite(made, 'SELECT title, deleted FROM chapters ORDER BY deleted, sort_order')).toEqual([
      { title: 'Chapter One', deleted: 0 },
      { title: 'Chapter Two', deleted: 0 },
      { title: 'Chapter Three', deleted: 0 },
      { title: 'Chapter One', deleted: 1 }
    ]);
    expect(readFileSync(existing).equals(before)).toBe(true);

    // Without breaks nothing is built.
    const again = await openImport(THREE_CHAPTERS, 'import-6');
    await again.page.locator('#blk-7').waitFor();
    for (const i of [6, 3, 0]) await again.page.locator(`#brk-${i} .remove`).click();
    said = answerNext(again.page, true);
    await again.page.getByRole('button', { name: 'Import 0 chapters' }).click();
    expect(await said).toBe('No chapter breaks defined.');
    expect(importErrors).toEqual([]);
    await again.page.close();
    await page.close();
  });
});
