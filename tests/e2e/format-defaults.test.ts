// What the format page promises about a book it has not been told anything
// about: an untouched profile prints the chapter headings its editor shows
// (read back from the PDF's word boxes and fonts), and the Export tab's size
// estimate of an EPUB is within 10% of the file the export writes, for a book
// of text alone and for one with a cover and a picture page.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, screenshot, settleProjectsFolder, startServer, storedChapterText, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let out: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-format-defaults-');
  out = mkdtempSync(path.join(tmpdir(), 'qwl-format-defaults-out-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, out]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>, timeout = 30_000) => expect.poll(fn, { timeout });

const host = (route: string, init: RequestInit = {}) =>
  fetch(server.origin + route, { ...init, headers: { 'X-Qwl-Token': server.token } }).then((r) => r.json());

const answerDialogs = (answers: (string | null)[]) => host('/__test/dialog-answers', { method: 'POST', body: JSON.stringify(answers) });

const toasts = (page: Page, type: string) => page.locator(`.toast-item.toast-${type} .toast-message`).allTextContents();

// Paragraphs of words drawn from a small vocabulary, the same every run: text
// that packs as prose does, not as one sentence said again and again.
const VOCABULARY = ('the of and a to in was he it that his her with as had she for on at by but not lantern harbour morning quietly ' +
  'whisper river orchard stranger letter winter garden window silence anchor meadow kitchen shadow promise careful distant ' +
  'remembered evening station brother yellow rope tide wall boat light').split(' ');
let seed = 7;
function paragraph(): string {
  const words: string[] = [];
  for (let i = 0; i < 110; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    words.push(VOCABULARY[seed % VOCABULARY.length]);
  }
  return 'The harbour ' + words.join(' ') + '.';
}

async function chapterWith(page: Page, title: string, subtitle: string, paragraphs: number): Promise<void> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  const id = (await pageIpc<{ id: number }[]>(page, 'get_chapters_meta')).at(-1)!.id;
  await page.locator('.chapter-prose').click();
  let length = 0;
  for (let i = 0; i < paragraphs; i++) {
    if (i > 0) await page.keyboard.press('Enter');
    const text = paragraph();
    length += text.length;
    await page.keyboard.insertText(text);
  }
  await poll(async () => (await storedChapterText(page, id, out)).length).toBeGreaterThan(length);
  await pageIpc(page, 'update_chapter_metadata', { id, title, subtitle, chapterImageId: null, excludeFromNumbering: false, useTitleAsNumber: false });
}

// A PNG of random pixels: it does not shrink in the EPUB's archive.
function noisePng(width: number, height: number): Buffer {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (b: Buffer) => {
    let c = 0xffffffff;
    for (const x of b) c = table[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const rows = Buffer.concat(Array.from({ length: height }, () => Buffer.concat([Buffer.from([0]), randomBytes(width * 3)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

interface Word {
  y1: number;
  y2: number;
  text: string;
}

// The words of each page of a PDF with their boxes.
function pageWords(pdf: string): Word[][] {
  const xml = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  return xml
    .split('<page ')
    .slice(1)
    .map((page) =>
      [...page.matchAll(/<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({
        y1: Number(m[1]),
        y2: Number(m[2]),
        text: m[3]
      }))
    );
}

const selected = (page: Page, part: string, label: string) =>
  page
    .locator(`section[data-part="${part}"]`)
    .getByLabel(label)
    .evaluate((s) => (s as HTMLSelectElement).selectedOptions[0]?.textContent ?? '');

describe('an untouched profile', () => {
  it('prints the chapter headings its editor shows: title 18 pt, subtitle 12 pt italic', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Fresh.qwl');
    await chapterWith(page, 'Harbour', 'Evening', 3);
    await page.goto(`${server.origin}/project/Fresh.qwl/format`);
    await poll(() => page.locator('.picker-name').textContent()).toBe('6×9 Paperback');
    await poll(() => page.locator('.page-frame').count()).toBeGreaterThan(0);
    const profile = (await pageIpc<{ id: number; name: string; chapter_headings_json: string; typography_json: string }[]>(page, 'get_format_profiles')).find(
      (p) => p.name === '6×9 Paperback'
    )!;
    expect([profile.chapter_headings_json, profile.typography_json]).toEqual(['{}', '{}']);

    // What the editors show, changing nothing.
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Typography' }).click();
    const bodySize = Number((await page.getByLabel('Font size').evaluate((s) => (s as HTMLSelectElement).selectedOptions[0]?.textContent ?? '')).replace(' pt', ''));
    await page.getByRole('option', { name: 'Chapter Headings' }).click();
    const shown = {
      title: Number((await selected(page, 'title', 'Size')).replace(' pt', '')),
      titleStyle: await selected(page, 'title', 'Style'),
      subtitle: Number((await selected(page, 'subtitle', 'Size')).replace(' pt', '')),
      subtitleStyle: await selected(page, 'subtitle', 'Style')
    };
    expect(shown).toEqual({ title: 18, titleStyle: 'Regular', subtitle: 12, subtitleStyle: 'Italic' });
    expect(bodySize).toBe(11);
    await screenshot(page, 'format-defaults-headings');
    // Nothing was saved by looking.
    const after = (await pageIpc<{ id: number; chapter_headings_json: string }[]>(page, 'get_format_profiles')).find((p) => p.id === profile.id)!;
    expect(after.chapter_headings_json).toBe('{}');

    // The typeset page: each line's height against the body's, in points.
    const pdf = path.join(out, 'fresh.pdf');
    await page.getByRole('tab', { name: 'Export' }).click();
    await poll(() => page.getByRole('button', { name: 'Export PDF' }).isEnabled()).toBe(true);
    await answerDialogs([pdf]);
    await page.getByRole('button', { name: 'Export PDF' }).click();
    await poll(() => toasts(page, 'success'), 60_000).toContain('PDF exported to fresh.pdf');
    // The chapter's opening page: the one that shows the subtitle.
    const words = pageWords(pdf).find((p) => p.some((w) => w.text === 'Evening'))!;
    expect(words).toBeTruthy();
    const height = (text: string) => {
      const w = words.find((x) => x.text === text);
      expect(w, text).toBeTruthy();
      return w!.y2 - w!.y1;
    };
    const body = height('harbour');
    expect((height('Harbour') / body) * bodySize).toBeCloseTo(shown.title, 1);
    expect((height('Evening') / body) * bodySize).toBeCloseTo(shown.subtitle, 1);
    // The subtitle is set in italics: the only italic text of the book.
    const fonts = execFileSync('pdffonts', [pdf], { encoding: 'utf8' });
    expect(fonts).toMatch(/LiberationSerif-Italic/);
    expect(errors).toEqual([]);
  }, 240_000);
});

describe('the EPUB size estimate', () => {
  async function estimateAgainstExport(page: Page, name: string): Promise<{ estimate: string; bytes: number }> {
    await page.goto(`${server.origin}/project/${name}.qwl/format`);
    await poll(() => page.locator('.picker-name').textContent()).toBe('6×9 Paperback');
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: 'Ebook', exact: true }).click();
    await page.getByRole('tab', { name: 'Export' }).click();
    const size = page.locator('.export-panel dl').getByText(/^~/);
    await poll(() => size.count()).toBe(1);
    const estimate = (await size.textContent())!.replace(/rough$/, '').trim();
    const epub = path.join(out, `${name}.epub`);
    await answerDialogs([epub]);
    await page.getByRole('button', { name: 'Export EPUB' }).click();
    await poll(() => toasts(page, 'success'), 60_000).toContain(`EPUB exported to ${name}.epub`);
    return { estimate, bytes: statSync(epub).size };
  }

  const bytesOf = (shown: string) => {
    const m = /^~([\d.]+) (B|KB|MB)$/.exec(shown);
    expect(m, shown).toBeTruthy();
    return Number(m![1]) * { B: 1, KB: 1024, MB: 1024 * 1024 }[m![2] as 'B' | 'KB' | 'MB'];
  };

  it('is within 10% of the file for a book of text alone and for one with a cover and a picture page', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Words.qwl');
    for (const [title, n] of [
      ['One', 12],
      ['Two', 8],
      ['Three', 10]
    ] as const)
      await chapterWith(page, title, '', n);
    const words = await estimateAgainstExport(page, 'Words');
    expect(Math.abs(bytesOf(words.estimate) - words.bytes) / words.bytes).toBeLessThan(0.1);

    const pictured = await openProjectPage(context, server, 'Pictures.qwl');
    await chapterWith(pictured.page, 'One', '', 6);
    // The format page seeds the profiles and pages; then a map page and a cover.
    await pictured.page.goto(`${server.origin}/project/Pictures.qwl/format`);
    await poll(() => pictured.page.locator('.picker-name').textContent()).toBe('6×9 Paperback');
    const picture = await pageIpc<number>(pictured.page, 'upload_image', { bytes: [...noisePng(300, 240)], mime: 'image/png' });
    const map = await pageIpc<number>(pictured.page, 'add_format_page', { pageRole: 'map', title: 'The Coast', position: 'back' });
    await pageIpc(pictured.page, 'update_format_page', {
      id: map,
      pageRole: 'map',
      title: 'The Coast',
      content: JSON.stringify({ image_id: picture }),
      position: 'back',
      includeIn: 'both',
      verticalAlign: 'top',
      ebookMetadataTag: ''
    });
    await pageIpc(pictured.page, 'set_book_cover', { data: [...noisePng(200, 300)], mimeType: 'image/png' });
    const withPictures = await estimateAgainstExport(pictured.page, 'Pictures');
    expect(await pictured.page.locator('.breakdown .row-label').allTextContents()).toEqual(['Cover image', 'Inline images (1)', 'Text (compressed)', 'EPUB overhead', 'Total']);
    expect(withPictures.bytes).toBeGreaterThan(300_000);
    expect(Math.abs(bytesOf(withPictures.estimate) - withPictures.bytes) / withPictures.bytes).toBeLessThan(0.1);
    await screenshot(pictured.page, 'format-estimate-pictures');
    expect([...errors, ...pictured.errors]).toEqual([]);
  }, 300_000);
});
