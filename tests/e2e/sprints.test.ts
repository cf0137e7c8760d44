// Writing sprints end to end: a 1-minute sprint started from the sprints
// page counts down, counts the words typed in the editor in its bar, comes
// back paused after a reload, runs out and leaves a report with both charts.
// Then the start form's refusals and reports that cannot be shown whole.
import { rmSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { ensureProjectFile, launchBrowser, openContext, openProjectPage, pageIpc, screenshot, startServer, settleProjectsFolder, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-sprints-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout });

const toasts = (page: Page) => page.locator('.toast-message').allTextContents();

/** Seconds of writing time the bar shows as left. */
async function remainingSeconds(page: Page): Promise<number> {
  const [m, s] = ((await page.locator('.sprint-bar .bar-clock').textContent()) ?? '').split(':').map(Number);
  return m * 60 + s;
}

interface StoredSprint {
  id: number;
  status: string;
  words_written: number;
  actual_seconds: number;
  pace_samples: string;
  chapter_breakdown: string;
}

describe('sprints', () => {
  it('runs a 1-minute sprint through the editor, a reload and its report', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Sprint.qwl');
    page.on('dialog', (d) => void d.accept());
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);

    await page.getByRole('link', { name: 'Sprints' }).click();
    await page.getByRole('heading', { name: 'Writing Sprints' }).waitFor();
    await poll(() => page.getByText('No sprints yet.').isVisible()).toBe(true);
    // Every number the countdown shows, in order.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __countdown: string[] }).__countdown = seen;
      new MutationObserver(() => {
        const text = document.querySelector('.countdown .count')?.textContent?.trim();
        if (text && seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await page.getByRole('button', { name: '5', exact: true }).click();
    expect(await page.locator('#sprint-minutes').inputValue()).toBe('5');
    await page.locator('#sprint-minutes').fill('1');
    await page.locator('#sprint-target').fill('30');
    expect((await page.locator('.pace-line').textContent())!.replace(/\s+/g, ' ').trim()).toBe(
      'Pace needed: 30 words/min ~ 1 word every 2.0s'
    );
    await page.getByRole('button', { name: 'Start Sprint' }).click();

    // To the editor once "GO!" has shown, with the bar below it.
    await page.locator('.chapter-prose').waitFor();
    expect(await page.evaluate(() => (window as unknown as { __countdown: string[] }).__countdown)).toEqual(['3', '2', '1', 'GO!']);
    const bar = page.locator('.sprint-bar');
    await bar.waitFor();
    expect(await page.evaluate(() => document.body.classList.contains('has-sprint-bar'))).toBe(true);
    await page.locator('.chapter-prose').click();
    await page.keyboard.type('one two three ');
    await poll(() => bar.locator('.bar-middle').textContent()).toMatch(/^\s*3\s*\/ 30\s*words\s*$/);
    await screenshot(page, 'sprint-bar-running');

    // Past the first window the words are stored; a reload brings the sprint
    // back paused, with them.
    await poll(() => remainingSeconds(page), 30_000).toBeLessThanOrEqual(38);
    await poll(async () => (await pageIpc<StoredSprint>(page, 'get_active_sprint')).pace_samples).toBe('{"20":3}');
    await page.reload();
    await poll(() => bar.isVisible()).toBe(true);
    await poll(() => bar.getAttribute('class')).toContain('paused');
    expect((await bar.locator('.bar-middle').textContent())!.replace(/\s+/g, ' ').trim()).toBe('3 / 30 words');
    expect(await bar.locator('.bar-tag').textContent()).toBe('Paused');
    const stored = await pageIpc<StoredSprint>(page, 'get_active_sprint');
    expect(stored.status).toBe('paused');
    expect(JSON.parse(stored.chapter_breakdown)).toEqual([{ chapter_id: 1, chapter_title: 'Chapter 1', words: 3 }]);
    const left = await remainingSeconds(page);
    await page.waitForTimeout(1500);
    expect(await remainingSeconds(page)).toBe(left);
    await screenshot(page, 'sprint-bar-paused');

    await bar.getByRole('button', { name: 'Resume' }).click();
    await poll(() => bar.getAttribute('class')).not.toContain('paused');
    await page.locator('.chapter-prose').click();
    await page.keyboard.press('End');
    await page.keyboard.type('four ');
    await poll(() => bar.locator('.bar-middle strong').textContent()).toBe('4');

    // The clock runs out: the bar goes and the sprint is listed.
    await poll(() => bar.count(), 60_000).toBe(0);
    expect(await page.evaluate(() => document.body.classList.contains('has-sprint-bar'))).toBe(false);
    const [finished] = await pageIpc<StoredSprint[]>(page, 'list_sprints');
    expect(finished).toMatchObject({ status: 'completed', words_written: 4, actual_seconds: 60 });

    await page.getByRole('link', { name: 'Sprints' }).click();
    const row = page.locator('.sprint-row');
    await poll(() => row.count()).toBe(1);
    expect((await row.locator('.row-when').textContent())!).toMatch(/^Today · /);
    expect((await row.locator('.row-figures').textContent())!.replace(/\s+/g, ' ').trim()).toBe('1m · 4 words · 4.0 wpm');
    await screenshot(page, 'sprints-list');

    await row.click();
    await page.locator('canvas.cumulative-chart').waitFor();
    await poll(() => page.locator('canvas.pace-chart').evaluate((c: HTMLCanvasElement) => c.width)).toBeGreaterThan(0);
    // Both charts were painted: the pace bars below the goal of 10 words a
    // window are light teal, the running total's line teal.
    const pixels = (selector: string, rgb: [number, number, number]) =>
      page.locator(selector).evaluate((c: HTMLCanvasElement, [r, g, b]) => {
        const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] === r && data[i + 1] === g && data[i + 2] === b) n++;
        return n;
      }, rgb);
    expect(await pixels('canvas.pace-chart', [0x9e, 0xca, 0xc2])).toBeGreaterThan(100);
    expect(await pixels('canvas.pace-chart', [0x2d, 0x6a, 0x5e])).toBe(0);
    expect(await pixels('canvas.cumulative-chart', [0x2d, 0x6a, 0x5e])).toBeGreaterThan(20);
    expect(await page.locator('.card .label').allTextContents()).toEqual([
      'Words Written',
      'Avg WPM',
      'Peak WPM',
      'Active Time',
      'Paused',
      'Goal WPM'
    ]);
    expect(await page.locator('.card .value').allTextContents()).toEqual(['4', '4.0', '9', '1m', expect.stringMatching(/s$/), '30.0']);
    expect(await page.locator('.target-text').textContent()).toBe('13% of 30 target');
    expect(await page.locator('.chapter-title').allTextContents()).toEqual(['Chapter 1']);
    await screenshot(page, 'sprint-report');
    expect(errors).toEqual([]);
  }, 150_000);

  it('refuses bad fields before sending anything, and a fractional timer after the countdown', async () => {
    const { page } = await openProjectPage(context, server, 'Refusals.qwl');
    await page.goto(`${server.origin}/project/Refusals.qwl/sprints`);
    await page.getByRole('heading', { name: 'Writing Sprints' }).waitFor();
    const start = page.getByRole('button', { name: 'Start Sprint' });

    await page.locator('#sprint-minutes').fill('');
    await start.click();
    await poll(() => toasts(page)).toContain('Please enter a timer length of at least 1 minute');
    await page.locator('#sprint-minutes').fill('25');
    await page.locator('#sprint-target').fill('0');
    await start.click();
    await poll(() => toasts(page)).toContain('Target words must be a positive number (or leave blank)');
    expect(await page.locator('.countdown').count()).toBe(0);
    expect(await pageIpc(page, 'get_active_sprint')).toBeNull();

    await page.locator('#sprint-target').fill('');
    await page.locator('#sprint-minutes').fill('2.5');
    await start.click();
    await poll(() => toasts(page), 8_000).toContain(
      'Could not start sprint: invalid args `targetMinutes` for command `create_sprint`: invalid type: floating point `2.5`, expected i64'
    );
    await poll(() => page.locator('.countdown').count()).toBe(0);
    expect(await start.isEnabled()).toBe(true);
    expect(await pageIpc(page, 'get_active_sprint')).toBeNull();
  });

  it('shows what it can of a sprint whose texts are not JSON, and says so for an unknown one', async () => {
    const { page } = await openProjectPage(context, server, 'Reports.qwl');
    const id = await pageIpc<number>(page, 'create_sprint', { targetMinutes: 10, targetWords: null });
    await pageIpc(page, 'finalize_sprint', {
      id,
      finalStatus: 'aborted',
      wordsWritten: 12,
      actualSeconds: 90,
      pausedSeconds: 5,
      paceSamples: '{ not json',
      chapterBreakdown: '[oops'
    });
    await page.goto(`${server.origin}/project/Reports.qwl/sprints/${id}`);
    await page.locator('.no-samples').waitFor();
    expect((await page.locator('.no-samples').textContent())!.trim()).toBe(
      'Sprint ended before pace data was captured (samples land every 20s).'
    );
    expect(await page.locator('.pill').textContent()).toContain('Ended early');
    expect(await page.locator('canvas').count()).toBe(0);
    expect(await page.locator('.chapters').count()).toBe(0);
    expect(await page.locator('.card .value').allTextContents()).toEqual(['12', '8.0', '0', '1m 30s', '5s', '—']);

    await page.goto(`${server.origin}/project/Reports.qwl/sprints/${id + 50}`);
    await poll(() => page.locator('.state').textContent()).toBe('Could not load sprint: Query returned no rows');

    // Deleting from the report goes back to the list, which no longer has it.
    page.on('dialog', (d) => void d.accept());
    await page.goto(`${server.origin}/project/Reports.qwl/sprints/${id}`);
    await page.locator('.no-samples').waitFor();
    await page.getByRole('button', { name: 'Delete this sprint' }).click();
    await poll(() => toasts(page)).toContain('Sprint deleted');
    await page.getByRole('heading', { name: 'Writing Sprints' }).waitFor();
    await poll(() => page.getByText('No sprints yet.').isVisible()).toBe(true);
  });

  it('keeps a sprint to its project when the writer opens another one', async () => {
    ensureProjectFile(server, 'Other.qwl');
    const { page } = await openProjectPage(context, server, 'Owner.qwl');
    await page.getByRole('link', { name: 'Sprints' }).click();
    await page.getByRole('heading', { name: 'Writing Sprints' }).waitFor();
    await page.getByRole('button', { name: 'Start Sprint' }).click();
    await page.locator('.chapter-list').waitFor();
    const bar = page.locator('.sprint-bar');
    await bar.waitFor();
    const { id } = await pageIpc<StoredSprint>(page, 'get_active_sprint');

    // The bar stays on the home page; the sprint goes on there.
    await page.locator('.back-link').click();
    await page.locator('.project-list a', { hasText: 'Other' }).waitFor();
    expect(await bar.isVisible()).toBe(true);
    await page.locator('.project-list a', { hasText: 'Other' }).click();
    await page.locator('.chapter-list').waitFor();
    await poll(() => bar.count()).toBe(0);
    // Nothing of it reached the other project, and it waits paused in its own.
    expect(await pageIpc(page, 'get_active_sprint')).toBeNull();
    expect(await pageIpc<StoredSprint[]>(page, 'list_sprints')).toEqual([]);
    await expect(pageIpc(page, 'get_sprint', { id })).rejects.toThrow('Query returned no rows');

    await page.locator('.back-link').click();
    await page.locator('.project-list a', { hasText: 'Owner' }).click();
    await poll(() => bar.getAttribute('class')).toContain('paused');
    expect(await pageIpc<StoredSprint>(page, 'get_active_sprint')).toMatchObject({ id, status: 'paused' });
    await bar.getByRole('button', { name: 'Resume' }).click();
    await poll(() => bar.getAttribute('class')).not.toContain('paused');
  }, 60_000);
});
