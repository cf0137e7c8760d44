// The format page end to end: default profiles and typeset pages from the
// preview scheme, the profile bar's actions, the PDF export with its save
// dialog, and a compile that fails.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, recordToasts, screenshot, settleProjectsFolder, startServer, storedChapterText, toastsShown, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let out: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  await recordToasts(context);
  projects = settleProjectsFolder(server, 'qwl-format-');
  out = mkdtempSync(path.join(tmpdir(), 'qwl-format-out-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, out]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const poll = <T>(fn: () => T | Promise<T>, timeout = 20_000) => expect.poll(fn, { timeout });

const host = (route: string, init: RequestInit = {}) =>
  fetch(server.origin + route, { ...init, headers: { 'X-Qwl-Token': server.token } }).then((r) => r.json());

async function answerDialogs(answers: (string | null)[]) {
  await host('/__test/dialog-answers', { method: 'POST', body: JSON.stringify(answers) });
}

async function asked(): Promise<Record<string, unknown>[]> {
  return ((await host('/__test/dialog-answers')) as { asked: Record<string, unknown>[] }).asked;
}

const toasts = (page: Page, type: string) => toastsShown(page, type);
const profileName = (page: Page) => page.locator('.picker-name').textContent();
const profileNames = async (page: Page) => (await pageIpc<{ name: string }[]>(page, 'get_format_profiles')).map((p) => p.name);

// Words enough for a few dozen pages at 6 × 9.
const PARAGRAPH = 'The harbour lights came on one by one while the tide turned against the wall and the boats pulled at their ropes. '.repeat(12).trim();

async function chapterWith(page: Page, paragraphs: number): Promise<void> {
  const before = (await pageIpc<unknown[]>(page, 'get_chapters_meta')).length;
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  const id = (await pageIpc<{ id: number }[]>(page, 'get_chapters_meta')).at(-1)!.id;
  await page.locator('.chapter-prose').click();
  for (let i = 0; i < paragraphs; i++) {
    if (i > 0) await page.keyboard.press('Enter');
    await page.keyboard.insertText(PARAGRAPH);
  }
  await poll(async () => (await storedChapterText(page, id, out)).length).toBeGreaterThan(PARAGRAPH.length * paragraphs);
}

let shared: Promise<{ page: Page; errors: string[] }> | null = null;

/** The project with its chapters, on the format page; made once. */
function formatPage(): Promise<{ page: Page; errors: string[] }> {
  shared ??= (async () => {
    const opened = await openProjectPage(context, server, 'Storm.qwl');
    for (let c = 0; c < 3; c++) await chapterWith(opened.page, 12);
    await opened.page.goto(`${server.origin}/project/Storm.qwl/format`);
    return opened;
  })();
  return shared;
}

describe('format page', () => {
  it('seeds the default profiles, selects the paperback and shows only nearby pages from the scheme', async () => {
    const { page, errors } = await formatPage();
    const pageRequests: number[] = [];
    page.on('request', (r) => {
      const m = /\/preview\/page\/(\d+)\.svg\?v=(\d+)/.exec(r.url());
      if (m) pageRequests.push(Number(m[1]));
    });
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    expect(await profileNames(page)).toHaveLength(3);
    await poll(() => page.locator('.page-frame').count()).toBeGreaterThan(20);
    const count = await page.locator('.page-frame').count();
    await poll(() => page.locator('#preview-page-0 img').evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
    const first = await page.locator('#preview-page-0 img').getAttribute('src');
    expect(first).toMatch(/qwl\/preview\/page\/0\.svg\?v=\d+$/);
    expect(await page.locator('#preview-page-0 img').getAttribute('alt')).toBe('Page 1');
    expect(await page.locator('.timing-bar').textContent()).toContain(`${count} pages`);
    // 6 × 9 without bleed: 432 px frames, no trim guides
    expect(await page.locator('#preview-page-0').evaluate((e) => e.getBoundingClientRect().width)).toBeCloseTo(432, 0);
    expect(await page.locator('.trim-guide').count()).toBe(0);

    // far down the book: the pages around the view load, those skipped over do not
    await page.locator('.pages').evaluate((el) => (el.scrollTop = document.getElementById('preview-page-16')!.offsetTop));
    await poll(() => page.locator('#preview-page-16 img').count()).toBe(1);
    expect(await page.locator('#preview-page-14 img').count()).toBe(1);
    expect(await page.locator('#preview-page-8 img').count()).toBe(0);
    expect(pageRequests).not.toContain(8);
    await poll(async () => Number(await pageIpc<string | null>(page, 'get_project_setting', { key: 'format_scroll_1' }))).toBeGreaterThan(1000);
    await screenshot(page, 'format-preview');

    // In an 800 px window the pane is narrower than a page: each page is
    // drawn smaller and whole, in its proportions, not cut at its left edge.
    await page.setViewportSize({ width: 800, height: 700 });
    try {
      await poll(async () => {
        const [frame, pane] = await Promise.all([page.locator('#preview-page-16').boundingBox(), page.locator('.pages').boundingBox()]);
        return frame!.x >= pane!.x && frame!.x + frame!.width <= pane!.x + pane!.width && frame!.width < 432;
      }).toBe(true);
      const box = (await page.locator('#preview-page-16').boundingBox())!;
      expect(box.height / box.width).toBeCloseTo(9 / 6, 2);
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    expect(errors).toEqual([]);
  }, 240_000);

  it('creates, duplicates, renames, copies, pastes and deletes profiles', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    const dialog = page.getByRole('dialog', { name: 'New Profile' });

    // a blank ebook profile under the trimmed name
    await page.getByRole('button', { name: 'New profile' }).click();
    await dialog.getByPlaceholder('e.g. 5×8 Mass Market').fill('   ');
    expect(await dialog.getByRole('button', { name: 'Create' }).isDisabled()).toBe(true);
    await dialog.getByPlaceholder('e.g. 5×8 Mass Market').fill('  Pocket  ');
    await dialog.getByRole('button', { name: 'Ebook' }).click();
    await dialog.getByRole('button', { name: 'Create' }).click();
    await poll(() => profileName(page)).toBe('Pocket');
    const pocket = (await pageIpc<{ name: string; target_type: string; trim_width_in: number }[]>(page, 'get_format_profiles')).find((p) => p.name === 'Pocket');
    expect(pocket).toMatchObject({ target_type: 'ebook', trim_width_in: 6 });

    // a copy of the paperback
    await page.getByRole('button', { name: 'New profile' }).click();
    await dialog.getByPlaceholder('e.g. 5×8 Mass Market').fill('Second Paperback');
    await dialog.getByRole('combobox').selectOption({ label: '6×9 Paperback' });
    expect(await dialog.getByRole('button', { name: 'Ebook' }).count()).toBe(0);
    await dialog.getByPlaceholder('e.g. 5×8 Mass Market').press('Enter');
    await poll(() => profileName(page)).toBe('Second Paperback');
    expect(await profileNames(page)).toEqual(['6×9 Paperback', '5.5×8.5 Paperback', 'Ebook', 'Pocket', 'Second Paperback']);

    // rename: spaces keep the name, Escape cancels, Enter commits
    await page.getByRole('button', { name: 'Rename profile' }).click();
    await page.getByLabel('Profile name').fill('   ');
    await page.getByLabel('Profile name').press('Enter');
    await poll(() => profileName(page)).toBe('Second Paperback');
    await page.getByRole('button', { name: 'Rename profile' }).click();
    await page.getByLabel('Profile name').fill('Not this');
    await page.getByLabel('Profile name').press('Escape');
    await poll(() => profileName(page)).toBe('Second Paperback');
    // the field takes the focus with its text selected: typing replaces the name
    await page.getByRole('button', { name: 'Rename profile' }).click();
    await poll(() => page.getByLabel('Profile name').evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('Trade Paperback');
    await page.keyboard.press('Enter');
    await poll(() => profileName(page)).toBe('Trade Paperback');
    expect(await profileNames(page)).toContain('Trade Paperback');

    // copy from the paperback, paste into the trade paperback
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: '6×9 Paperback' }).click();
    await page.getByRole('button', { name: 'Copy settings' }).click();
    await poll(() => toasts(page, 'success')).toContain('Copied settings from "6×9 Paperback"');
    expect(await page.getByRole('button', { name: 'Paste settings' }).isDisabled()).toBe(true);
    const clipboard = () => JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8')).formatClipboard;
    await poll(clipboard).toMatchObject({ name: '6×9 Paperback', copied_from_project: 'Storm.qwl' });
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: 'Trade Paperback' }).click();
    expect(await page.getByRole('button', { name: 'Paste settings' }).getAttribute('title')).toBe('Paste settings from "6×9 Paperback" (target/size unchanged)');
    const pasted = page.waitForRequest('**/__ipc/paste_format_profile_settings');
    await page.getByRole('button', { name: 'Paste settings' }).click();
    expect(JSON.parse((await pasted).postData() ?? '{}').settings.name).toBe('6×9 Paperback');
    await poll(() => toasts(page, 'success')).toContain('Pasted settings into "Trade Paperback"');

    // delete after confirming: the first other profile is selected
    await page.getByRole('button', { name: 'Delete profile' }).click();
    await page.getByRole('alertdialog').getByText('Delete "Trade Paperback"?').waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'No' }).click();
    expect(await profileNames(page)).toContain('Trade Paperback');
    await page.getByRole('button', { name: 'Delete profile' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Yes' }).click();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    expect(await profileNames(page)).toEqual(['6×9 Paperback', '5.5×8.5 Paperback', 'Ebook', 'Pocket']);

    // the choice survives a reload
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: '5.5×8.5 Paperback' }).click();
    await page.reload();
    await poll(() => profileName(page)).toBe('5.5×8.5 Paperback');
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: '6×9 Paperback' }).click();
    expect(errors).toEqual([]);
  }, 120_000);

  it('Target Format changes the trim and typesets again at the same scroll, and the target decides the categories', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await poll(() => page.locator('#preview-page-0').count()).toBe(1);
    await page.getByRole('tab', { name: 'Customise' }).click();
    const categories = () => page.getByRole('listbox', { name: 'Settings categories' }).getByRole('option').allTextContents();
    expect(await categories()).toEqual(['Chapter Headings', 'Paragraph', 'Headings', 'Breaks', 'Print Layout', 'Typography', 'Header / Footer', 'Target Format']);
    await page.getByRole('option', { name: 'Target Format' }).click();
    expect(await page.locator('.size.selected .size-main').textContent()).toBe('6 × 9″');
    await screenshot(page, 'format-target');

    await page.locator('.pages').evaluate((el) => (el.scrollTop = 2000));
    await poll(async () => Number(await pageIpc<string | null>(page, 'get_project_setting', { key: 'format_scroll_1' }))).toBe(2000);
    const version = Number(/v=(\d+)/.exec((await page.locator('.page-frame img').first().getAttribute('src'))!)![1]);
    await page.locator('.size').filter({ hasText: '5.5 × 8.5″' }).click();
    await poll(() => page.locator('.size.selected .size-main').textContent()).toBe('5.5 × 8.5″');
    await poll(() => page.locator('#preview-page-0').evaluate((e) => Math.round(e.getBoundingClientRect().width))).toBe(396);
    await poll(() => page.locator('.pages').evaluate((el) => el.scrollTop)).toBe(2000);
    await poll(async () => (await page.locator('.page-frame img').first().getAttribute('src')) ?? '').toContain(`v=${version + 1}`);

    // a custom size under two inches is refused; a valid one is stored
    await page.getByRole('button', { name: 'Custom dimensions' }).click();
    await page.getByLabel('Width').fill('1.5');
    await page.getByLabel('Height').fill('9');
    await page.getByRole('button', { name: 'Apply custom size' }).click();
    const trim = async () => (await pageIpc<{ id: number; trim_width_in: number; trim_height_in: number }[]>(page, 'get_format_profiles'))[0];
    expect(await trim()).toMatchObject({ trim_width_in: 5.5, trim_height_in: 8.5 });
    await page.getByLabel('Width').fill('6');
    await page.getByRole('button', { name: 'Apply custom size' }).click();
    await poll(trim).toMatchObject({ trim_width_in: 6, trim_height_in: 9 });

    // an ebook target lists no print-only category and offers the devices
    await page.getByRole('group', { name: 'Target type' }).getByRole('button', { name: 'Ebook' }).click();
    await poll(categories).toEqual(['Chapter Headings', 'Paragraph', 'Headings', 'Breaks', 'Typography', 'Target Format']);
    await page.getByText('Preview as Device').waitFor();
    await page.getByRole('group', { name: 'Target type' }).getByRole('button', { name: 'Print' }).click();
    await poll(categories).toContain('Print Layout');
    await poll(() => page.locator('.page-frame').count()).toBeGreaterThan(0);
    expect(errors).toEqual([]);
  }, 120_000);

  it('a settings change saves once after its delay and typesets again; a recto page number changes the served pages', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await poll(() => page.locator('#preview-page-0').count()).toBe(1);
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Paragraph' }).click();
    const version = async () => Number(/v=(\d+)/.exec((await page.locator('.page-frame img').first().getAttribute('src')) ?? '')?.[1] ?? -1);
    const before = await version();
    const saves: { at: number; body: string }[] = [];
    const onRequest = (r: { url(): string; postData(): string | null }) => {
      if (r.url().includes('/__ipc/update_profile_category')) saves.push({ at: Date.now(), body: r.postData() ?? '' });
    };
    page.on('request', onRequest);
    const clicked = Date.now();
    await page.getByRole('radio', { name: 'Block spacing (no indent)' }).check();
    await poll(() => saves.length).toBe(1);
    expect(saves[0].at - clicked).toBeGreaterThanOrEqual(250);
    await poll(version).toBe(before + 1);
    const profiles = () => pageIpc<{ paragraph_json: string; header_footer_json: string }[]>(page, 'get_format_profiles');
    expect(JSON.parse((await profiles())[0].paragraph_json)).toMatchObject({ paragraph_style: 'spaced', indent_em: 1.5, fix_widows: true });
    await new Promise((r) => setTimeout(r, 500));
    expect(saves).toHaveLength(1);
    page.off('request', onRequest);

    // every served page, before and after the recto footer shows the page number
    const served = async () => {
      const count = await page.locator('.page-frame').count();
      return page.evaluate(async (n) => {
        const src = document.querySelector('.page-frame img')!.getAttribute('src')!;
        const texts: string[] = [];
        for (let i = 0; i < n; i++) texts.push(await (await fetch(src.replace(/\/page\/\d+\.svg/, `/page/${i}.svg`))).text());
        return texts;
      }, count);
    };
    const plain = await served();
    await page.getByRole('option', { name: 'Header / Footer' }).click();
    await page.locator('.cell[data-slot="recto_footer_center"]').click();
    await page.locator('.slot-editor').getByLabel('Content').selectOption({ label: 'Page Number' });
    await poll(() => page.locator('.cell[data-slot="recto_footer_center"]').textContent()).toContain('Page Number');
    await poll(version).toBe(before + 2);
    expect(JSON.parse((await profiles())[0].header_footer_json).slots.recto_footer_center).toEqual({ content: 'page_number', custom: '', font: '', size_pt: 9, style: 'normal' });
    const numbered = await served();
    expect(numbered.length).toBe(plain.length);
    expect(numbered.filter((svg, i) => svg !== plain[i]).length).toBeGreaterThan(0);
    expect(errors).toEqual([]);
  }, 120_000);

  it('exports the PDF to the path the dialog answers, and nothing when it is cancelled', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await page.getByRole('tab', { name: 'Export' }).click();
    const button = page.getByRole('button', { name: 'Export PDF' });
    await poll(() => button.isEnabled()).toBe(true);
    expect(await page.locator('.export-panel dl').textContent()).toMatch(/Profile6×9 Paperback[\s\S]*Trim6″ × 9″[\s\S]*Pages\d+/);

    const pdf = path.join(out, 'paperback.pdf');
    await answerDialogs([pdf]);
    await button.click();
    await poll(() => toasts(page, 'success'), 60_000).toContain('PDF exported to paperback.pdf');
    expect((await asked()).at(-1)).toMatchObject({ kind: 'save', title: 'Save PDF', defaultPath: '6×9 Paperback.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
    expect(readFileSync(pdf).subarray(0, 5).toString('latin1')).toBe('%PDF-');
    await screenshot(page, 'format-export');

    const before = (await asked()).length;
    const files = readdirSync(out).sort();
    await answerDialogs([null]);
    await button.click();
    await poll(async () => (await asked()).length, 60_000).toBe(before + 1);
    await poll(() => button.isEnabled()).toBe(true);
    expect(await page.locator('.toast-item.toast-error').count()).toBe(0);
    expect(await page.locator('.export-error').count()).toBe(0);
    expect(readdirSync(out).sort()).toEqual(files);
    expect(existsSync(path.join(out, '6×9 Paperback.pdf'))).toBe(false);
    expect(errors).toEqual([]);
  }, 180_000);

  it('exports the EPUB of an ebook profile with its estimate, and says when validation finds errors', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: 'Ebook', exact: true }).click();
    await page.getByRole('tab', { name: 'Export' }).click();
    await page.getByText('Compact', { exact: true }).click();
    await poll(() => page.locator('.export-panel .badge').first().textContent()).toBe('rough');
    expect(await page.locator('.breakdown .row-label').allTextContents()).toEqual(['Text (compressed)', 'EPUB overhead', 'Total']);

    const epub = path.join(out, 'Storm.epub');
    await answerDialogs([epub]);
    await page.getByRole('button', { name: 'Export EPUB' }).click();
    await poll(() => toasts(page, 'success'), 60_000).toContain('EPUB exported to Storm.epub');
    expect((await asked()).at(-1)).toMatchObject({ title: 'Save EPUB', defaultPath: 'Storm.epub', filters: [{ name: 'EPUB', extensions: ['epub'] }] });
    expect(await pageIpc(page, 'validate_epub_bytes', { bytes: [...readFileSync(epub)] })).toEqual([]);

    const issues = [1, 2, 3, 4, 5].map((n) => ({ level: 'error', code: `E${n}`, file: 'x.xhtml', message: `bad ${n}` }));
    await page.route('**/__ipc/validate_epub_bytes', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(issues) }));
    rmSync(epub);
    await answerDialogs([epub]);
    await page.getByRole('button', { name: 'Export EPUB' }).click();
    await poll(() => toasts(page, 'error'), 60_000).toContain('EPUB saved (with errors) to Storm.epub');
    expect(await toasts(page, 'error')).toContain('EPUB validation failed — 5 errors. See console for details.');
    expect(await page.locator('.export-error').textContent()).toContain('Validation failed (5 errors): E1: bad 1 | E2: bad 2 | E3: bad 3 (+2 more)');
    expect(existsSync(epub)).toBe(true);
    await page.unroute('**/__ipc/validate_epub_bytes');
    await page.locator('.picker-button').click();
    await page.getByRole('option', { name: '6×9 Paperback' }).click();
    expect(errors).toEqual([]);
  }, 180_000);

  it('a failed compile or load shows the back end’s text and Retry, and Export PDF is off until it works', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await page.route('**/__ipc/compile_preview', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('Typst compilation failed: no font') }));
    await page.reload();
    await page.getByText('Rendering failed').waitFor();
    expect(await page.locator('.error-text').textContent()).toBe('Typst compilation failed: no font');
    expect(await page.locator('.page-frame').count()).toBe(0);
    await page.getByRole('tab', { name: 'Export' }).click();
    expect(await page.getByRole('button', { name: 'Export PDF' }).isDisabled()).toBe(true);
    expect(await page.locator('.export-panel dl').textContent()).toContain('Pages—');

    await page.unroute('**/__ipc/compile_preview');
    await page.getByRole('button', { name: 'Retry' }).click();
    await poll(() => page.locator('.page-frame').count()).toBeGreaterThan(0);
    await poll(() => page.getByRole('button', { name: 'Export PDF' }).isEnabled()).toBe(true);

    // a load that fails says why and offers to try again
    await page.route('**/__ipc/get_format_profiles', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') }));
    await page.reload();
    await page.getByRole('alert').getByText('database is locked').waitFor();
    expect(await page.getByText('Loading formatting...').count()).toBe(0);
    await page.unroute('**/__ipc/get_format_profiles');
    // a remembered profile that is gone gives way to the first
    const book = await pageIpc<{ id: number }>(page, 'get_active_book');
    await pageIpc(page, 'set_project_setting', { key: `format_active_profile:${book.id}`, value: '999' });
    await page.getByRole('button', { name: 'Retry' }).click();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    expect(errors).toEqual([]);
  }, 120_000);

  it('a value the typesetting cannot use is refused with the setting named, the stored profile kept; usable values save', async () => {
    const { page, errors } = await formatPage();
    await poll(() => profileName(page)).toBe('6×9 Paperback');
    await poll(() => page.locator('.page-frame').count()).toBeGreaterThan(0);
    const stored = async () => (await pageIpc<{ print_layout_json: string; trim_width_in: number; trim_height_in: number }[]>(page, 'get_format_profiles'))[0];
    const before = await stored();
    await page.getByRole('tab', { name: 'Customise' }).click();
    await page.getByRole('option', { name: 'Print Layout' }).click();

    // a top margin that leaves no room on a 9-inch page: the save error toast, nothing stored
    const top = page.getByRole('textbox', { name: 'Top' });
    await top.fill('8.5');
    await top.press('Enter');
    await poll(() => toasts(page, 'error')).toContain(
      "Could not save the settings: The top and bottom margins (8.5 in and 0.875 in) leave less than 0.5 in of the page's 9 in height for the text."
    );
    expect((await stored()).print_layout_json).toBe(before.print_layout_json);
    await screenshot(page, 'format-refused-margin');

    // a margin a book can use is stored and typeset
    const version = async () => Number(/v=(\d+)/.exec((await page.locator('.page-frame img').first().getAttribute('src')) ?? '')?.[1] ?? -1);
    const typeset = await version();
    await top.fill('1');
    await top.press('Enter');
    await poll(async () => JSON.parse((await stored()).print_layout_json).margin_top_in).toBe(1);
    await poll(version).toBeGreaterThan(typeset);

    // a custom trim beyond 40 inches: the page's change error, the trim kept
    await page.getByRole('option', { name: 'Target Format' }).click();
    await page.getByRole('button', { name: 'Custom dimensions' }).click();
    await page.getByLabel('Width').fill('50');
    await page.getByLabel('Height').fill('9');
    await page.getByRole('button', { name: 'Apply custom size' }).click();
    await poll(() => toasts(page, 'error')).toContain('Changing the profile failed: Page width must be from 1 to 40 in, not 50 in.');
    expect(await stored()).toMatchObject({ trim_width_in: before.trim_width_in, trim_height_in: before.trim_height_in });
    expect(errors).toEqual([]);
  }, 120_000);
});
