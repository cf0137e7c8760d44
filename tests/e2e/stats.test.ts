// The writing record end to end: words typed in the editor reach the Stats
// page. The host and the browser both run far east of UTC (UTC+14), where the
// local date is often not the UTC one, so a day taken in the wrong zone shows.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, screenshot, startServer, type Server } from './harness';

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
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-stats-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 10_000 });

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
});
