// A novel-sized book (150,000 words in 40 chapters, made once for this file
// by big-book.mjs) in Chromium against `quirewell-cli serve`: Replace All of
// a name across chapters (every chapter's stored text, one undo in the open
// chapter, the report's counts), Word Frequency and Weak Words with their
// thousands of rows (drawn a screenful at a time, filtered, jumped from,
// scrolled to the last row), and the status bar's book total after a
// chapter is deleted and restored.
import { rmSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { buildDir, launchBrowser, openContext, openProjectPage, pageIpc, screenshot, settleProjectsFolder, startServer, storedChapterText, type Server } from './harness';
import { BIG_BOOK, makeBigBook } from './big-book.mjs';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-big-book-');
  makeBigBook(path.join(projects, 'novel.qwl'), { cli: path.join(buildDir(), 'bin', 'quirewell-cli') });
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout });
const BOOK_WORDS = BIG_BOOK.chapters * BIG_BOOK.wordsPerChapter;
const count = (text: string, word: string) => text.split(/[^\p{L}]+/u).filter((w) => w === word).length;
const selection = (page: Page) => page.evaluate(() => window.getSelection()?.toString() ?? '');

let shared: Promise<{ page: Page; errors: string[]; chapters: { id: number; title: string }[] }> | null = null;

function book() {
  shared ??= (async () => {
    const opened = await openProjectPage(context, server, 'novel.qwl');
    const chapters = await pageIpc<{ id: number; title: string }[]>(opened.page, 'get_chapters_meta');
    return { ...opened, chapters };
  })();
  return shared;
}

async function showTab(page: Page, tab: string): Promise<void> {
  await page.locator('.side-panel .panel-tab', { hasText: tab }).click();
}

async function chooseTool(page: Page, panel: Locator, picker: string, label: string): Promise<void> {
  await panel.getByRole('button', { name: picker }).click();
  await page.getByRole('option', { name: label }).click();
}

/** Scrolls a panel's body to its end, until what it shows last stops changing. */
async function scrollToEnd(body: Locator, last: Locator): Promise<string | null> {
  let seen: string | null = null;
  for (let i = 0; i < 20; i++) {
    await body.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await body.page().waitForTimeout(100);
    const now = await last.textContent();
    const atEnd = await body.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2);
    if (now === seen && atEnd) return now;
    seen = now;
  }
  return seen;
}

/** Whether the element lies within the view of its scroller (`scroller`, a selector of an ancestor). */
const inView = (el: Locator, scroller: string) =>
  el.evaluate((node, sel) => {
    const a = node.getBoundingClientRect();
    const b = node.closest(sel)!.getBoundingClientRect();
    return a.bottom > b.top && a.top < b.bottom;
  }, scroller);

describe('a 150,000-word book', { timeout: 180_000 }, () => {
  it('Replace All renames a name in every chapter in one edit each: stored text, the report, one undo', async () => {
    const { page, errors, chapters } = await book();
    const named = BIG_BOOK.tobiasChapters.map((n) => chapters[n - 1].id);
    await showTab(page, 'Search');
    const panel = page.locator('.search-panel');
    await chooseTool(page, panel, 'Select search tool', 'Find & Replace');
    await panel.getByPlaceholder('Text to find...').fill('Tobias');
    await panel.getByPlaceholder('Replacement text...').fill('Teodor');
    await panel.getByRole('button', { name: 'Find matches' }).click();
    const all = BIG_BOOK.tobiasChapters.length * BIG_BOOK.tobiasPerChapter;
    await poll(() => panel.locator('.replace-position').textContent()).toBe(`Match 1 of ${all}`);
    // The first stays as it is.
    await panel.getByRole('button', { name: 'Skip' }).click();
    await poll(() => panel.locator('.replace-position').textContent()).toBe(`Match 2 of ${all}`);
    // As a writer would, see the second match shown in its chapter before
    // going on: on a busy machine opening that chapter takes seconds.
    await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe(chapters[BIG_BOOK.tobiasChapters[0] - 1].title);
    await poll(() => selection(page)).toBe('Tobias');
    await panel.getByRole('button', { name: 'Replace all remaining' }).click();
    expect(await panel.locator('.replace-confirm span').textContent()).toBe(`Replace remaining ${all - 1}?`);
    // Each chapter is one edit: count the saves of these chapters.
    const saves: number[] = [];
    page.on('request', (r) => {
      // The content may travel packed (a JSON head, then the bytes): the id is in the head.
      const id = /"id":\s*(\d+)/.exec(r.postDataBuffer()?.toString('latin1') ?? '')?.[1];
      if (r.url().endsWith('/__ipc/update_chapter_content') && id) saves.push(Number(id));
    });
    await panel.getByRole('button', { name: 'Yes' }).click();
    await poll(() => panel.locator('.replace-done').textContent(), 60_000).toBe('Done.');
    expect(await panel.locator('.replace-counts').textContent()).toBe(`${all - 1} replaced · 1 skipped`);
    await screenshot(page, 'big-book-replace-all');

    // Every chapter holds the new name; only the skipped one keeps the old.
    const stored = (id: number) => storedChapterText(page, id, projects);
    await poll(async () => count(await stored(named.at(-1)!), 'Teodor'), 20_000).toBe(BIG_BOOK.tobiasPerChapter);
    for (const [k, id] of named.entries()) {
      const text = await stored(id);
      expect([count(text, 'Tobias'), count(text, 'Teodor'), count(text, 'İzmir')]).toEqual(
        k === 0 ? [1, BIG_BOOK.tobiasPerChapter - 1, 1] : [0, BIG_BOOK.tobiasPerChapter, 1]
      );
    }
    for (const id of named) expect(saves.filter((s) => s === id).length).toBe(1);

    // The last chapter is open: one Ctrl+Z brings all of its replacements back.
    await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe(chapters[BIG_BOOK.tobiasChapters.at(-1)! - 1].title);
    await page.locator('.chapter-prose').click();
    await page.keyboard.press('Control+z');
    await poll(async () => {
      const text = await stored(named.at(-1)!);
      return [count(text, 'Tobias'), count(text, 'Teodor')];
    }, 20_000).toEqual([BIG_BOOK.tobiasPerChapter, 0]);
    // The chapters before keep theirs.
    expect(count(await stored(named.at(-2)!), 'Teodor')).toBe(BIG_BOOK.tobiasPerChapter);
    expect(errors).toEqual([]);
  });

  it('Word Frequency draws its thousands of rows a screenful at a time: filter, go-to, the last row', async () => {
    const { page, errors } = await book();
    await showTab(page, 'Analysis');
    const panel = page.locator('.analysis-panel');
    const body = panel.locator('.analysis-body');
    await chooseTool(page, panel, 'Select analysis tool', 'Word Frequency');
    await panel.getByRole('button', { name: 'Scan Manuscript' }).click();
    await poll(() => panel.locator('.words-count').textContent()).toMatch(/^\d+ words$/);
    const listed = Number((await panel.locator('.words-count').textContent())!.split(' ')[0]);
    const reply = await pageIpc<{ word: string }[]>(page, 'word_frequency', { minLength: 4, minCount: 3, windowSize: null });
    expect(listed).toBe(reply.length);
    expect(listed).toBeGreaterThan(3000);
    // A screenful is drawn, not the list.
    const rows = panel.locator('.word-row');
    expect(await rows.count()).toBeGreaterThan(5);
    expect(await rows.count()).toBeLessThan(200);
    expect(await panel.locator('.word-row .word').first().textContent()).toBe(reply[0].word);

    // The filter acts on the whole list.
    const word = reply[Math.floor(reply.length / 2)].word;
    await panel.locator('.filter').fill(word);
    const filtered = reply.filter((e) => e.word.includes(word));
    await poll(() => panel.locator('.words-count').textContent()).toBe(`${filtered.length} words`);
    expect(await panel.locator('.word-row .word').allTextContents()).toEqual(filtered.map((e) => e.word).slice(0, await rows.count()));
    await panel.locator('.filter').fill('');
    await poll(() => panel.locator('.words-count').textContent()).toBe(`${listed} words`);

    // The last row is reached by scrolling; it opens and jumps into the text.
    const last = await scrollToEnd(body, panel.locator('.word-row .word').last());
    expect(last).toBe(reply.at(-1)!.word);
    const lastRow = panel.locator('.word-row').last();
    expect(await inView(lastRow, '.analysis-body')).toBe(true);
    await screenshot(page, 'big-book-frequency-end');
    await lastRow.click();
    await poll(() => panel.locator('.stepper .place').textContent()).toMatch(/^1 \/ \d+$/);
    // The list grew by the expanded row and is still at its end.
    await scrollToEnd(body, panel.locator('.word-row .word').last());
    await panel.getByTitle('Jump to this occurrence').click();
    await poll(() => selection(page)).toMatch(new RegExp(`^${reply.at(-1)!.word}$`, 'i'));
    expect(errors).toEqual([]);
  });

  it('Weak Words lists thousands of occurrences by chapter: filter, go-to, the last one', async () => {
    const { page, errors } = await book();
    await showTab(page, 'Analysis');
    const panel = page.locator('.analysis-panel');
    const body = panel.locator('.analysis-body');
    await chooseTool(page, panel, 'Select analysis tool', 'Weak Words');
    await panel.getByRole('button', { name: 'Scan Manuscript' }).click();
    await poll(() => panel.locator('.count-line').textContent()).toMatch(/instances across \d+ chapters/);
    const report = await pageIpc<{ results: { word: string; total_count: number; matches: { chapter_id: number; context: string }[] }[] }>(page, 'weak_word_analysis');
    const matches = report.results.flatMap((r) => r.matches);
    expect(matches.length).toBeGreaterThan(3000);
    expect((await panel.locator('.count-line').textContent())?.trim()).toBe(`${matches.length} instances across ${BIG_BOOK.chapters} chapters`);
    expect(await panel.locator('.jump').count()).toBeLessThan(200);

    // A pill filters the whole list; an occurrence jumps into the text.
    const pill = report.results.find((r) => r.word === 'suddenly')!;
    await panel.locator('.pill', { hasText: `suddenly ${pill.total_count}` }).click();
    await poll(() => panel.locator('.count-line').textContent()).toContain('— filtered to "suddenly"');
    expect(new Set(await panel.locator('.jump .badge').allTextContents())).toEqual(new Set(['suddenly']));
    await panel.locator('.jump').first().click();
    await poll(() => selection(page)).toMatch(/^suddenly$/i);
    await panel.getByTitle('Clear filter').click();
    await poll(() => panel.locator('.count-line').textContent()).not.toContain('filtered');

    // The last occurrence of the last chapter group is reached by scrolling.
    const order: number[] = [];
    for (const m of matches) if (!order.includes(m.chapter_id)) order.push(m.chapter_id);
    const lastChapter = order.at(-1)!;
    const lastMatch = matches.filter((m) => m.chapter_id === lastChapter).at(-1)!;
    const text = await scrollToEnd(body, panel.locator('.jump').last());
    expect(text).toContain(lastMatch.context.slice(0, 30));
    expect(await inView(panel.locator('.jump').last(), '.analysis-body')).toBe(true);
    await screenshot(page, 'big-book-weak-words-end');
    expect(errors).toEqual([]);
  });

  it('the status bar’s book total follows a chapter deleted and restored', async () => {
    const { page, errors, chapters } = await book();
    const total = page.locator('.status-bar .total');
    const format = (n: number) => `${n.toLocaleString('en-US')} total`;
    await poll(() => total.textContent()).toBe(format(BOOK_WORDS));
    const victim = chapters.at(-1)!;
    await page.locator('.chapter-list .row', { hasText: victim.title }).last().click();
    await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe(victim.title);
    const row = page.locator('.chapter-list .row.active');
    const dialog = page.getByRole('dialog', { name: 'Chapter Settings' });
    await row.hover();
    await row.getByRole('button', { name: 'Chapter settings' }).click();
    await dialog.getByRole('button', { name: 'Delete chapter' }).click();
    await dialog.getByRole('button', { name: 'Yes, delete' }).click();
    await poll(() => total.textContent()).toBe(format(BOOK_WORDS - BIG_BOOK.wordsPerChapter));

    await page.getByRole('button', { name: 'Show deleted chapters' }).click();
    const trash = page.getByRole('dialog', { name: 'Deleted Chapters' });
    await trash.getByRole('button', { name: 'Restore' }).click();
    await page.keyboard.press('Escape');
    await poll(() => total.textContent()).toBe(format(BOOK_WORDS));
    expect(errors).toEqual([]);
  });
});
