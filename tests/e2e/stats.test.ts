// The writing record end to end: words typed in the editor reach the Stats
// page. The host and the browser both run far east of UTC (UTC+14), where the
// local date is often not the UTC one, so a day taken in the wrong zone shows.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { chooseTheme, launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

const ZONE = 'Pacific/Kiritimati';
const AUTOSAVE_WAIT_MS = 1200;

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer({ env: { TZ: ZONE } });
  browser = await launchBrowser();
  context = await openContext(browser, server, { timezoneId: ZONE });
  projects = settleProjectsFolder(server, 'qwl-stats-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});


type Activity = { id: number; chapter_id: number | null; chapter_words: number; manuscript_words: number; words_delta: number };
/** The logged changes with an id above `after`, oldest first ("%" matches every stamp). */
const activityAfter = async (page: Page, after: number) =>
  (await pageIpc<Activity[]>(page, 'get_writing_activity', { date: '%' })).filter((row) => row.id > after).sort((a, b) => a.id - b.id);
const lastActivityId = async (page: Page) => Math.max(0, ...(await activityAfter(page, 0)).map((row) => row.id));
const logged = (rows: Activity[]) => rows.map(({ chapter_id, chapter_words, manuscript_words, words_delta }) => ({ chapter_id, chapter_words, manuscript_words, words_delta }));

/** The browser's local date, YYYY-MM-DD. */
const browserToday = (page: Page) =>
  page.evaluate(() => {
    const d = new Date();
    const pad = (n: number) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  });

/** Today's calendar cell: its centre in the canvas and the colour painted there. */
const todayCell = (page: Page) =>
  page.evaluate(() => {
    const now = new Date();
    const jan1 = new Date(now.getFullYear(), 0, 1, 12);
    const noon = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12);
    const dayOfYear = Math.round((noon.getTime() - jan1.getTime()) / 86_400_000);
    const week = Math.floor((dayOfYear + jan1.getDay()) / 7);
    const x = 40 + week * 21 + 9;
    const y = 25 + noon.getDay() * 21 + 9;
    const canvas = document.querySelector<HTMLCanvasElement>('canvas.calendar')!;
    const ratio = canvas.width / canvas.getBoundingClientRect().width;
    const [r, g, b] = canvas.getContext('2d')!.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data;
    return { x, y, colour: `${r},${g},${b}` };
  });

/** The calendar is wider than its frame, and the cell centred at `x` is inside the frame's visible part. */
async function expectCellInView(page: Page, x: number): Promise<void> {
  const seen = await page.evaluate((cx) => {
    const canvas = document.querySelector<HTMLCanvasElement>('canvas.calendar')!;
    const frame = canvas.closest('.frame')!.getBoundingClientRect();
    const left = canvas.getBoundingClientRect().left + cx - 9;
    return { left, right: left + 18, frameLeft: frame.left, frameRight: frame.right, wider: canvas.clientWidth > frame.width };
  }, x);
  expect(seen.wider).toBe(true);
  expect(seen.left).toBeGreaterThanOrEqual(seen.frameLeft);
  expect(seen.right).toBeLessThanOrEqual(seen.frameRight);
}

describe('stats', () => {
  it('shows the words typed in the editor', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Stats.qwl');
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    await page.locator('.chapter-prose').click();
    await page.keyboard.type('one two three ');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);

    // The day is the local one of the host, which is the browser's too.
    const today = await browserToday(page);
    await poll(() => pageIpc<{ date: string; words_typed: number; net_words: number }[]>(page, 'get_all_daily_stats')).toEqual([
      expect.objectContaining({ date: today, words_typed: 3, net_words: 3, words_added: 3, chapters_touched: '[1]' })
    ]);

    await page.getByRole('link', { name: 'Stats' }).click();
    await page.getByRole('heading', { name: 'Writing Stats' }).waitFor();
    await page.locator('.card.highlight .value').waitFor();
    await page.getByRole('button', { name: 'Words Typed' }).click();
    const first = page.locator('.card.highlight');
    await poll(() => first.locator('.label').textContent()).toBe('Typed Today');
    expect(await first.locator('.value').textContent()).toBe('3');
    expect(await first.locator('.goal-text').textContent()).toBe('0% of goal');

    // Today's cell carries the darkest shade: it is the year's best day.
    const cell = await todayCell(page);
    expect(cell.colour).toBe('45,106,94');
    // The year is wider than this window: the calendar opens scrolled so that
    // today's cell is in view.
    await expectCellInView(page, cell.x);
    // Its tooltip, at the calendar's right end, stays whole inside the frame.
    await page.locator('canvas.calendar').hover({ position: { x: cell.x, y: cell.y } });
    const tip = page.locator('.canvas-box .tooltip');
    await poll(() => tip.textContent()).toMatch(/: 3 words$/);
    const [tipBox, frameBox] = await Promise.all([tip.boundingBox(), page.locator('canvas.calendar').locator('xpath=ancestor::div[contains(@class,"frame")]').boundingBox()]);
    expect(tipBox!.x + tipBox!.width).toBeLessThanOrEqual(frameBox!.x + frameBox!.width);
    expect(tipBox!.x).toBeGreaterThanOrEqual(frameBox!.x);

    // Its hourly view: one hour with the three words.
    await page.locator('canvas.calendar').click({ position: { x: cell.x, y: cell.y } });
    const hourly = page.locator('section.hourly');
    const longDate = await page.evaluate(() =>
      new Date(new Date().setHours(12, 0, 0, 0)).toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' })
    );
    await poll(() => hourly.locator('h2').textContent()).toBe(longDate);
    await poll(() => hourly.locator('.summary').textContent()).toContain('3 net words');
    expect(await hourly.locator('.summary').textContent()).toContain('1 active hours');
    await page.waitForTimeout(200);
    await screenshot(page, 'stats-words-typed');

    // The metric is kept for the next visit.
    await poll(() => pageIpc(page, 'get_project_setting', { key: 'stats_metric' })).toBe('typed');
    await page.reload();
    await page.locator('.card.highlight .value').waitFor();
    expect(await page.getByRole('button', { name: 'Words Typed' }).getAttribute('aria-pressed')).toBe('true');
    expect(await page.locator('.card.highlight .label').textContent()).toBe('Typed Today');

    // In the Dark theme and a 1024 px window the page still reads: nothing
    // runs off sideways, the toolbar's fields stay in view, and today's cell
    // is shown at the calendar's scrolled end.
    await chooseTheme(context, server, 'dark');
    try {
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.reload();
      await page.locator('.card.highlight .value').waitFor();
      expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--qwl-bg-warm').trim())).toBe('#1c1a18');
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      for (const name of ['Daily goal:', 'Session gap:']) {
        const box = (await page.getByRole('spinbutton', { name }).boundingBox())!;
        expect([name, box.x >= 0 && box.x + box.width <= 1024]).toEqual([name, true]);
      }
      const field = await page.getByRole('spinbutton', { name: 'Daily goal:' }).evaluate((el) => getComputedStyle(el).backgroundColor);
      expect(field).not.toBe('rgb(255, 255, 255)');
      const dark = await todayCell(page);
      expect(dark.colour).toBe('45,106,94');
      await expectCellInView(page, dark.x);
      await page.waitForTimeout(200);
      await screenshot(page, 'stats-dark-1024');
    } finally {
      await chooseTheme(context, server, 'default');
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    expect(errors).toEqual([]);
  });

  it('keeps the settings fields to whole numbers', async () => {
    const { page } = await openProjectPage(context, server, 'Settings.qwl');
    await page.goto(`${server.origin}/project/Settings.qwl/stats`);
    const goal = page.getByRole('spinbutton', { name: 'Daily goal:' });
    await poll(() => goal.isEnabled()).toBe(true);
    expect(await goal.inputValue()).toBe('1000');
    await goal.fill('750');
    await goal.blur();
    await poll(() => pageIpc(page, 'get_writing_settings')).toEqual({ daily_goal: 750, session_gap_minutes: 30 });
    // An emptied field goes back to the stored value; nothing else is stored.
    const gap = page.getByRole('spinbutton', { name: 'Session gap:' });
    await gap.fill('');
    await gap.blur();
    await poll(() => gap.inputValue()).toBe('30');
    await gap.fill('12.5');
    await gap.blur();
    await poll(() => gap.inputValue()).toBe('30');
    await gap.fill('45');
    await gap.blur();
    await poll(() => pageIpc(page, 'get_writing_settings')).toEqual({ daily_goal: 750, session_gap_minutes: 45 });
  });

  // The baselines the deltas are taken from follow the text the page shows:
  // when a version goes live and when another book becomes the active one.
  // A chapter opened with a wrong baseline would log the gap at its first
  // save, so every row after the change is checked, not only the last.
  it('measures words after a version goes live from the promoted text', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Promote.qwl');
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    const [{ id }] = await pageIpc<{ id: number }[]>(page, 'get_chapters_meta');
    const prose = page.locator('.chapter-prose');
    await prose.click();
    await page.keyboard.type('One two three');

    const row = page.locator('.chapter-list .row.active');
    const dialog = page.getByRole('dialog');
    const versions = async () => {
      await row.hover();
      await row.getByRole('button', { name: 'Chapter versions' }).click();
      await poll(() => dialog.locator('li').count()).toBeGreaterThan(0);
    };
    await versions();
    await dialog.getByRole('button', { name: 'Create a new version' }).click();
    await poll(() => dialog.locator('li').count()).toBe(2);
    await dialog.getByRole('button', { name: 'Done' }).click();

    await prose.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' four five');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    await poll(async () => (await activityAfter(page, 0)).at(-1)).toMatchObject({ chapter_id: id, chapter_words: 5 });
    const before = await lastActivityId(page);

    await versions();
    await dialog.getByRole('button', { name: 'Make live' }).click();
    await poll(() => prose.textContent()).toBe('One two three');
    await dialog.getByRole('button', { name: 'Done' }).click();
    await prose.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' six');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    await poll(async () => logged(await activityAfter(page, before))).toEqual([{ chapter_id: id, chapter_words: 4, manuscript_words: 4, words_delta: 1 }]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('measures words in another book against the counts of that book', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Series.qwl');
    // A chapter of three words in the first book lends its stored text to
    // two chapters of a second book (which starts with an empty chapter of its own).
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    await page.locator('.chapter-prose').click();
    await page.keyboard.type('Alpha beta gamma');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    const [first] = await pageIpc<{ id: number; content: number[] }[]>(page, 'get_chapters');
    expect(first.content.length).toBeGreaterThan(0);
    const firstBook = await pageIpc<{ id: number }>(page, 'get_active_book');
    const second = await pageIpc<number>(page, 'create_book', { title: 'Second' });
    await pageIpc(page, 'set_active_book', { bookId: second });
    const copies: number[] = [];
    for (const title of ['Copy A', 'Copy B']) {
      const id = await pageIpc<number>(page, 'add_chapter', { title });
      await pageIpc(page, 'update_chapter_content', { id, content: first.content });
      copies.push(id);
    }
    await pageIpc(page, 'set_active_book', { bookId: firstBook.id });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    const before = await lastActivityId(page);

    const switcher = page.locator('.project-nav .switcher-button');
    await switcher.click();
    await page.locator('.book-switcher .book-item', { hasText: 'Second' }).click();
    await poll(() => page.locator('.chapter-list .row .title').allTextContents()).toEqual(expect.arrayContaining(['Copy A', 'Copy B']));
    await page.locator('.chapter-list .row .title', { hasText: 'Copy B' }).click();
    await poll(() => page.locator('.chapter-prose').textContent()).toBe('Alpha beta gamma');
    await page.locator('.chapter-prose').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' delta');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    // The book's total counts the chapters not opened too (0 + 3 + 4).
    await poll(async () => logged(await activityAfter(page, before))).toEqual([{ chapter_id: copies[1], chapter_words: 4, manuscript_words: 7, words_delta: 1 }]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
