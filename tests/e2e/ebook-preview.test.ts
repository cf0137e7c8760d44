// The format page's ebook preview end to end: the book exported as for the
// EPUB export and shown in a reader frame the size of the chosen device,
// counted into pages, turned, jumped to a page or a chapter, laid out again
// for another device, and never able to run a script.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { chooseTheme, launchBrowser, openContext, openProjectPage, pageIpc, screenshot, settleProjectsFolder, startServer, storedChapterText, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let out: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-ebook-');
  out = mkdtempSync(path.join(tmpdir(), 'qwl-ebook-out-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, out]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>, timeout = 30_000) => expect.poll(fn, { timeout });

const OPENING = 'The harbour lights came on one by one while the tide turned against the wall and the boats pulled at their ropes.';
const SECOND = 'Up on the hill the orchard kept its own counsel and the letters stayed unopened in the drawer.';

async function chapterWith(page: Page, sentence: string, paragraphs: number): Promise<void> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  const id = (await pageIpc<{ id: number }[]>(page, 'get_chapters_meta')).at(-1)!.id;
  // Typing before the new chapter is open would go into the one still shown.
  await poll(() => page.locator('.chapter-list .row').nth(before).getAttribute('class')).toContain('active');
  await page.locator('.chapter-prose').click();
  const paragraph = `${sentence} `.repeat(10).trim();
  for (let i = 0; i < paragraphs; i++) {
    if (i > 0) await page.keyboard.press('Enter');
    await page.keyboard.insertText(paragraph);
  }
  await poll(async () => (await storedChapterText(page, id, out)).length).toBeGreaterThan(paragraph.length * paragraphs);
}

const indicator = (page: Page) => page.locator('.ebook-footer .indicator');
// The reader frame runs no scripts, the browser's own helpers included: it is read from the page.
const readerFrame = (page: Page) => page.locator('.device-frame .reader iframe');
const readerText = (page: Page) =>
  readerFrame(page)
    .evaluate((f) => (f as HTMLIFrameElement).contentDocument?.body?.innerText ?? '', undefined, { timeout: 5_000 })
    .catch(() => '');
const pageNumbers = async (page: Page) => {
  const m = /^(\d+) \/ (\d+)$/.exec((await indicator(page).textContent()) ?? '');
  return m ? [Number(m[1]), Number(m[2])] : null;
};

// Every text the page indicator shows, in order, recorded in the page from its start.
function recordIndicator() {
  const seen: string[] = [];
  (window as unknown as { __indicator: string[] }).__indicator = seen;
  new MutationObserver(() => {
    const text = document.querySelector('.ebook-footer .indicator')?.textContent ?? null;
    if (text !== null && seen.at(-1) !== text) seen.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

let shared: Promise<{ page: Page; errors: string[]; consoleLog: string[] }> | null = null;

/** A book of two chapters on the format page with its "Ebook" profile selected; made once. */
function ebookPage() {
  shared ??= (async () => {
    const opened = await openProjectPage(context, server, 'Harbour.qwl');
    const { page } = opened;
    await chapterWith(page, OPENING, 5);
    await chapterWith(page, SECOND, 4);
    await pageIpc(page, 'seed_format_profiles');
    const book = await pageIpc<{ id: number }>(page, 'get_active_book');
    const ebook = (await pageIpc<{ id: number; name: string; target_type: string }[]>(page, 'get_format_profiles')).find((p) => p.name === 'Ebook');
    if (!ebook) throw new Error('no "Ebook" profile among the defaults');
    await pageIpc(page, 'set_project_setting', { key: `format_active_profile:${book.id}`, value: String(ebook.id) });
    // Not an init script: that would also run in the reader frame, which refuses scripts.
    await page.goto(`${server.origin}/project/Harbour.qwl/format`, { waitUntil: 'domcontentloaded' });
    await page.evaluate(recordIndicator);
    return opened;
  })();
  return shared;
}

/** The preview once the reader has counted its pages. */
async function paginated(page: Page): Promise<number> {
  await poll(async () => (await pageNumbers(page))?.[1] ?? 0).toBeGreaterThan(3);
  return (await pageNumbers(page))![1];
}

describe('ebook preview', () => {
  it('shows the book in the device frame and counts its pages: "1 / 1" until the count is known', async () => {
    const { page, errors, consoleLog } = await ebookPage();
    // The book opens on its first document, the title page.
    await poll(() => readerFrame(page).evaluate((f) => (f as HTMLIFrameElement).contentDocument?.title ?? '').catch(() => '')).toBe('Title Page');
    const total = await paginated(page);
    const seen = await page.evaluate(() => (window as unknown as { __indicator: string[] }).__indicator);
    expect(seen[0]).toBe('1 / 1');
    expect(seen.at(-1)).toBe(`1 / ${total}`);
    await expect.poll(() => indicator(page).getAttribute('title')).toBe('Jump to page');
    expect(await indicator(page).isEnabled()).toBe(true);
    await expect.poll(() => page.locator('.device-frame .loader').count()).toBe(0);
    // The default device's frame: 300 × 480, the reader laid out to it.
    expect(await page.locator('.device-frame .epub-container').evaluate((c) => [c.clientWidth, c.clientHeight])).toEqual([300, 480]);
    expect(await page.locator('.device-label').textContent()).toBe('Kindle Paperwhite · 6" e-ink');
    // The book's stylesheet reaches the frame (inlined under the page's policy).
    expect(await readerFrame(page).evaluate((f) => (f as HTMLIFrameElement).contentDocument!.querySelectorAll('head style').length)).toBeGreaterThan(0);
    const previous = page.getByRole('button', { name: 'Previous page' });
    expect(await previous.isDisabled()).toBe(true);

    // Turning past the matter pages reaches the first chapter's text.
    for (let turns = 0; turns < 6 && !(await readerText(page)).includes(OPENING); turns++) {
      await page.getByRole('button', { name: 'Next page' }).click();
      await page.waitForTimeout(300);
    }
    expect(await readerText(page)).toContain(OPENING);
    expect(await previous.isEnabled()).toBe(true);
    await screenshot(page, 'ebook-preview');
    expect(errors).toEqual([]);
    expect(consoleLog.filter((l) => /Content Security Policy|Refused|Blocked/.test(l)).map((l) => l.slice(0, 300))).toEqual([]);
  }, 240_000);

  it('turns pages forward and back, jumps to a typed page, and shows a chapter or matter page picked in the Pages list', async () => {
    const { page, errors } = await ebookPage();
    const total = await paginated(page);
    const next = page.getByRole('button', { name: 'Next page' });
    const previous = page.getByRole('button', { name: 'Previous page' });
    const chapters = page.getByRole('list', { name: 'Chapters' }).getByRole('button');

    // A chapter picked in the Pages list: its opening in the reader.
    await chapters.nth(1).click();
    await poll(() => readerText(page)).toContain(SECOND);
    expect(await readerText(page)).not.toContain(OPENING);
    // A matter page picked there: its own document (the second front page here).
    const front = (await pageIpc<{ id: number; title: string; position: string }[]>(page, 'get_format_pages')).filter((p) => p.position === 'front');
    await page.locator(`.pages-mode .entry[data-page-id="${front[1].id}"] .main`).click();
    const shownTitle = () => readerFrame(page).evaluate((f) => (f as HTMLIFrameElement).contentDocument?.title ?? '').catch(() => '');
    await poll(shownTitle).toBe(front[1].title);
    await chapters.first().click();
    await poll(() => readerText(page)).toContain(OPENING);

    // The reader lays a chapter out in columns and scrolls across them.
    const across = () => page.locator('.device-frame .epub-container').evaluate((c) => c.scrollLeft);
    await poll(across).toBe(0);
    const start = (await pageNumbers(page))![0];
    await next.click();
    await poll(across).toBeGreaterThan(0);
    await poll(async () => (await pageNumbers(page))![0]).toBeGreaterThan(start);
    await previous.click();
    await poll(across).toBe(0);
    await poll(async () => (await pageNumbers(page))![0]).toBe(start);

    // The field holds the current page, selected; Enter jumps.
    await indicator(page).click();
    const field = page.getByRole('textbox', { name: 'Jump to page' });
    await expect.poll(() => field.evaluate((el) => [(el as HTMLInputElement).value, (el as HTMLInputElement).selectionEnd])).toEqual([String(start), String(start).length]);
    expect(await page.locator('.ebook-footer .jump').textContent()).toContain(`/ ${total}`);
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    await poll(() => pageNumbers(page)).toEqual([3, total]);
    await expect.poll(() => page.evaluate(() => document.activeElement?.classList.contains('indicator'))).toBe(true);
    // Escape closes the field without jumping; a number beyond the book goes to its last page.
    await indicator(page).click();
    await page.keyboard.type('1');
    await page.keyboard.press('Escape');
    await poll(() => field.count()).toBe(0);
    expect(await pageNumbers(page)).toEqual([3, total]);
    await indicator(page).click();
    await page.keyboard.type('999');
    await page.keyboard.press('Enter');
    await poll(() => pageNumbers(page)).toEqual([total, total]);
    expect(await readerText(page)).toContain(SECOND);
    // The last page's start may sit a screen before the end of the book: at
    // most three turns reach it. While the jump settles the button can turn
    // disabled between a look at it and the click, so a click that finds it
    // disabled is no turn.
    let turns = 0;
    await poll(async () => {
      if (await next.isDisabled()) return true;
      if (turns >= 3) return false;
      await next.click({ timeout: 2_000 }).then(
        () => turns++,
        () => undefined
      );
      await page.waitForTimeout(300);
      return next.isDisabled();
    }).toBe(true);
    expect(errors).toEqual([]);
  }, 120_000);

  it('lays the book out again for another device', async () => {
    const { page, errors } = await ebookPage();
    await paginated(page);
    let exports = 0;
    const count = (r: { url(): string }) => {
      if (r.url().endsWith('/__ipc/export_epub')) exports++;
    };
    page.on('request', count);
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Target Format' }).click();
    await page.locator('.devices button', { hasText: 'iPad Pro' }).click();
    await poll(() => page.locator('.device-frame').evaluate((f) => [f.clientWidth, f.clientHeight])).toEqual([460, 660]);
    await poll(() => exports).toBe(1);
    await poll(() => page.locator('.device-frame .epub-container').evaluate((c) => [c.clientWidth, c.clientHeight])).toEqual([460, 660]);
    await poll(() => readerFrame(page).evaluate((f) => (f as HTMLIFrameElement).contentDocument?.title ?? '').catch(() => '')).toBe('Title Page');
    await paginated(page);
    expect(await page.locator('.device-label').textContent()).toBe('iPad Pro · 12.9"');
    page.off('request', count);
    await page.locator('.devices button', { hasText: 'Kindle Paperwhite' }).click();
    await poll(() => page.locator('.device-frame').evaluate((f) => f.clientWidth)).toBe(300);
    await page.getByRole('tab', { name: 'Pages' }).click();
    expect(errors).toEqual([]);
  }, 120_000);

  it('the reader frame cannot run a script', async () => {
    const { page, errors } = await ebookPage();
    await paginated(page);
    const frame = readerFrame(page);
    const sandbox = ((await frame.getAttribute('sandbox')) ?? '').split(/\s+/);
    expect(sandbox).toContain('allow-same-origin');
    expect(sandbox).not.toContain('allow-scripts');
    // Scripts written into the shown document, as a book could carry them, stay inert.
    await frame.evaluate((f) => {
      const doc = (f as HTMLIFrameElement).contentDocument!;
      const script = doc.createElement('script');
      script.textContent = 'parent.__ranInReader = "script";';
      doc.body.append(script);
      const img = doc.createElement('img');
      img.setAttribute('src', 'data:,not-an-image');
      img.setAttribute('onerror', 'parent.__ranInReader = "handler";');
      doc.body.append(img);
      const link = doc.createElement('a');
      link.setAttribute('href', 'javascript:parent.__ranInReader="link"');
      link.id = 'bad-link';
      link.textContent = 'x';
      doc.body.append(link);
      link.click();
    });
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => (window as unknown as { __ranInReader?: string }).__ranInReader ?? null)).toBeNull();
    expect(errors).toEqual([]);
  }, 60_000);

  it('in the Dark theme and a 1024 px window the device, its page and its controls stay in view', async () => {
    const { page } = await ebookPage();
    await chooseTheme(context, server, 'dark');
    try {
      await page.setViewportSize({ width: 1024, height: 700 });
      await page.reload();
      await paginated(page);
      for (let turns = 0; turns < 6 && !(await readerText(page)).includes(OPENING); turns++) {
        await page.getByRole('button', { name: 'Next page' }).click();
        await page.waitForTimeout(300);
      }
      expect(await readerText(page)).toContain(OPENING);
      const view = page.viewportSize()!;
      for (const selector of ['.device-frame', '.ebook-footer .indicator', '.device-label']) {
        const box = (await page.locator(selector).boundingBox())!;
        expect([selector, box.x >= 0 && box.x + box.width <= view.width && box.y + box.height <= view.height]).toEqual([selector, true]);
      }
      // The page itself stays light, whatever the theme around it.
      const background = await page.locator('.device-frame').evaluate((r) => getComputedStyle(r).backgroundColor);
      expect(background).toBe('rgb(255, 255, 255)');
      expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
      // The application around it is dark.
      expect(await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--qwl-bg-warm').trim())).toBe('#1c1a18');
      await screenshot(page, 'ebook-preview-dark-1024');
    } finally {
      await chooseTheme(context, server, 'default');
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  }, 120_000);

  it('an export that fails leaves an empty frame, the console line and no loader', async () => {
    const { page, consoleLog } = await ebookPage();
    await page.route('**/__ipc/export_epub', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Nothing to export') }));
    await page.reload();
    await poll(() => consoleLog.some((l) => l.startsWith('error: [format] buildEpubForPreview failed:'))).toBe(true);
    await poll(() => page.locator('.device-frame .loader').count()).toBe(0);
    expect(await page.locator('.device-frame .reader').evaluate((r) => r.childElementCount)).toBe(0);
    expect(await pageNumbers(page)).toEqual([1, 1]);
    expect(await indicator(page).getAttribute('title')).toBe('Paginating...');
    await page.unroute('**/__ipc/export_epub');
  }, 60_000);
});
