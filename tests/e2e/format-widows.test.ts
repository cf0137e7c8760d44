// The Paragraph editor's widow report in Chromium against `quirewell-cli
// serve`: on a 5.5 × 5.2 in page two prose chapters leave the first one
// ending with a single line on a page of its own; with Fix widows off the
// report lists that page, its row brings the page into the preview, and
// while the book is typeset again it says it is checking.
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-format-widows-');
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>) => expect.poll(fn, { timeout: 30_000 });

const here = path.dirname(fileURLToPath(import.meta.url));
const prose = (n: number) => [...readFileSync(path.resolve(here, `../fixtures/yjs/storm-prose-${n}.bin`))];

/** Where a page frame sits against the scroller's visible box. */
async function placement(frame: Locator, scroller: Locator): Promise<{ inView: boolean; offCentre: number; below: boolean }> {
  const f = (await frame.boundingBox())!;
  const s = (await scroller.boundingBox())!;
  return {
    inView: f.y >= s.y - 1 && f.y + f.height <= s.y + s.height + 1,
    offCentre: Math.abs(f.y + f.height / 2 - (s.y + s.height / 2)),
    below: f.y >= s.y + s.height
  };
}

describe('widow report', () => {
  it('lists the chapter ending on a nearly empty page, and its row scrolls the preview to that page', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Fit.qwl');
    const chapters: number[] = [];
    for (const title of ['Storm', 'Calm']) chapters.push(await pageIpc<number>(page, 'add_chapter', { title }));
    for (const [i, id] of chapters.entries()) await pageIpc(page, 'update_chapter_content', { id, content: prose(i + 1) });
    expect((await pageIpc<unknown[]>(page, 'get_chapters_meta')).length).toBe(2);
    const square = await pageIpc<number>(page, 'add_format_profile', { name: 'Square', targetType: 'print', trimWidthIn: 5.5, trimHeightIn: 5.2 });
    await pageIpc(page, 'update_profile_category', { profileId: square, category: 'paragraph_json', json: '{"fix_widows":false}' });

    await page.goto(`${server.origin}/project/Fit.qwl/format`);
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: 'Square' }).click();
    await poll(() => page.locator('.picker-name').textContent()).toBe('Square');
    await poll(() => page.locator('.page-frame').count()).toBe(5);
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Paragraph' }).click();
    expect(await page.getByLabel('Fix widows').isChecked()).toBe(false);

    const toggle = page.locator('.widow-report .report-toggle');
    await poll(() => toggle.textContent().then((t) => t?.trim())).toBe('1 chapter ending badly');
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');
    expect(await page.locator('.widow-report .report-row').count()).toBe(0);
    await toggle.click();
    expect(await page.locator('.widow-report .setting-hint').textContent()).toBe('Turn on Fix widows to pull these last stray lines back.');
    const rows = page.locator('.widow-report .report-row');
    expect(await rows.count()).toBe(1);
    expect(await rows.locator('span').allTextContents()).toEqual(['p. 3', '1 line']);

    // From the top of the book the third page is below the view; the row
    // brings it to the middle of the scroller.
    const scroller = page.locator('.pages');
    const third = page.locator('#preview-page-2');
    await scroller.evaluate((el) => (el.scrollTop = 0));
    await poll(() => scroller.evaluate((el) => el.scrollTop)).toBe(0);
    expect(await placement(third, scroller)).toMatchObject({ inView: false, below: true });
    await rows.first().click();
    await poll(async () => {
      const p = await placement(third, scroller);
      return p.inView && p.offCentre <= 2;
    }).toBe(true);
    expect(await scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    await screenshot(page, 'format-widow-report');

    // While the next typeset runs the report says it is checking again.
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/__ipc/compile_preview', async (route) => {
      await held;
      await route.continue();
    });
    await page.getByRole('radio', { name: 'Block spacing (no indent)' }).check();
    await poll(() => page.locator('.widow-report').textContent().then((t) => t?.trim())).toBe('Checking chapter endings…');
    release();
    await poll(() => page.getByText('Checking chapter endings…').count()).toBe(0);
    await page.unroute('**/__ipc/compile_preview');
    expect(errors).toEqual([]);
  }, 180_000);
});
