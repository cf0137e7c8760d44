// Tracked changes and chapter branches in Chromium against `quirewell-cli
// serve`: a stamped branch records typing and deleting as marks, the stored
// text read by our own reader stays main until the changes are pushed, and
// pushing all ends the branch. A hidden branch refuses edits over its
// changes with one toast, and a branch setting that is no JSON leaves the
// chapter without a branch and the editor working. Find & Replace on a shown
// branch records its replacements as changes of the branch.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, poll, recordToasts, screenshot, startServer, storedChapterText, toastsShown, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  await recordToasts(context);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-tracked-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

const AUTOSAVE_WAIT_MS = 1200;
const STAMP_TITLE = 'Stamp a branch & start tracking changes';

const openProject = (name: string) => openProjectPage(context, server, name);
const ipc = pageIpc;
const storedText = (page: Page, chapterId: number) => storedChapterText(page, chapterId, projects);

/** Opens the project's first chapter and types its text. */
async function firstChapter(page: Page, text: string): Promise<number> {
  const chapters = await ipc<{ id: number }[]>(page, 'get_chapters_meta');
  let id = chapters[0]?.id;
  if (id === undefined) {
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    id = (await ipc<{ id: number }[]>(page, 'get_chapters_meta'))[0].id;
  }
  await poll(() => page.locator('.chapter-list .row.active').count()).toBe(1);
  await prose(page).click();
  await page.keyboard.type(text);
  await page.waitForTimeout(AUTOSAVE_WAIT_MS);
  return id;
}

const prose = (page: Page) => page.locator('.chapter-prose');
const branchButton = (page: Page) => page.locator('.branch-button');

async function stamp(page: Page, name: string): Promise<void> {
  await branchButton(page).click();
  const dialog = page.getByRole('dialog', { name: 'Stamp a branch' });
  await dialog.getByPlaceholder('eg. Tighten the pacing').fill(name);
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

describe('a branch', () => {
  it('records typing and deleting as marks, keeps main stored, and pushes all to main', async () => {
    const { page, errors } = await openProject('tracked.qwl');
    const id = await firstChapter(page, 'The cat sat.');
    expect(await storedText(page, id)).toBe('The cat sat.');
    expect(await branchButton(page).getAttribute('title')).toBe(STAMP_TITLE);

    // The stamp dialog opens with its field focused, and Escape or Cancel
    // closes it without a branch.
    const dialog = page.getByRole('dialog', { name: 'Stamp a branch' });
    for (const close of [() => page.keyboard.press('Escape'), () => dialog.getByRole('button', { name: 'Cancel' }).click()]) {
      await branchButton(page).click();
      await dialog.waitFor();
      expect(await dialog.getByPlaceholder('eg. Tighten the pacing').evaluate((el) => el === document.activeElement)).toBe(true);
      await close();
      await dialog.waitFor({ state: 'detached' });
      expect(await branchButton(page).getAttribute('title')).toBe(STAMP_TITLE);
      expect(await ipc(page, 'get_project_setting', { key: `branch:${id}` })).toBeNull();
    }

    await stamp(page, 'Tighten');
    await poll(() => page.locator('.chapter-editor').getAttribute('data-show-changes')).toBe('true');
    expect(await branchButton(page).getAttribute('title')).toBe('Showing branch “Tighten” — click to view main');
    await poll(() => page.locator('.tracking-badge').textContent()).toContain('Tracking Changes · Tighten');
    await poll(() => page.getByRole('tab', { name: /Branch/ }).getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('.chapter-editor').getAttribute('data-branch-anim')).toBe('on');
    await poll(() => page.locator('.branch-panel').textContent()).toContain('No changes yet.');
    expect(await page.locator('.branch-panel .count').textContent()).toBe('0 changes');

    // Suggest mode: typed text is marked inserted, deleted text stays, struck.
    await page.keyboard.press('End');
    await page.keyboard.type(' Then it left.');
    // Ctrl+Backspace is recorded as one grapheme: the browser does not take
    // the whole word out behind the branch's back.
    await page.keyboard.press('Control+Backspace');
    await page.keyboard.type('.');
    await page.keyboard.press('Home');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
    for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowRight');
    await page.keyboard.press('Backspace');
    await poll(() => prose(page).locator('ins[data-change-id]').textContent()).toBe(' Then it left.');
    await poll(() => prose(page).locator('del[data-change-id]').textContent()).toBe('cat ');
    expect(await prose(page).textContent()).toBe('The cat sat. Then it left.');
    await poll(() => page.locator('.branch-count').textContent()).toBe('2');
    const rows = page.locator('.branch-panel .row');
    await poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).locator('.badge').textContent()).toBe('Removed');
    expect(await rows.nth(1).locator('.badge').textContent()).toBe('Added');
    await poll(() => page.locator('.chapter-list .row.active .branch').count()).toBe(1);
    await screenshot(page, 'tracked-branch-open');

    // What is stored is main: the insertion left out, the deletion kept.
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('The cat sat.');
    const setting = JSON.parse((await ipc<string>(page, 'get_project_setting', { key: `branch:${id}` }))!);
    expect(setting).toMatchObject({ name: 'Tighten', show: true });
    expect(Object.keys(setting)).toEqual(['name', 'created_at', 'show']);

    // Pushing one row keeps its text, unmarked, and flashes where it stands.
    await rows.nth(1).getByRole('button', { name: 'Push to main' }).click();
    await poll(() => page.locator('.branch-flash').count()).toBeGreaterThan(0);
    await poll(() => prose(page).locator('ins[data-change-id]').count()).toBe(0);
    await poll(() => page.locator('.branch-panel .count').textContent()).toBe('1 change');

    await page.getByRole('button', { name: 'Push all to main' }).click();
    await poll(() => prose(page).locator('ins[data-change-id], del[data-change-id]').count()).toBe(0);
    await poll(() => prose(page).textContent()).toBe('The sat. Then it left.');
    // No change is left, so the branch has ended.
    await poll(() => branchButton(page).getAttribute('title')).toBe(STAMP_TITLE);
    await poll(() => page.getByRole('tab', { name: /Branch/ }).count()).toBe(0);
    await poll(() => page.locator('.chapter-list .row.active .branch').count()).toBe(0);
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('The sat. Then it left.');
    expect(await ipc(page, 'get_project_setting', { key: `branch:${id}` })).toBe('');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('hidden, it shows main and refuses deleting over its changes with one toast', async () => {
    const { page, errors } = await openProject('hidden.qwl');
    const id = await firstChapter(page, 'Main text.');
    await stamp(page, '');
    await page.keyboard.press('End');
    await page.keyboard.type(' Added.');
    await poll(() => page.locator('.branch-count').textContent()).toBe('1');
    // A word made bold on the branch.
    await page.evaluate(() => {
      const text = document.querySelector('.chapter-prose p')!.firstChild!;
      window.getSelection()!.setBaseAndExtent(text, 0, text, 4);
    });
    await poll(() => page.evaluate(() => String(window.getSelection()))).toBe('Main');
    await page.getByRole('button', { name: 'Bold (Ctrl+B)' }).click();
    const bolded = prose(page).locator('span[data-format-added="bold"]');
    await poll(() => bolded.textContent()).toBe('Main');
    const weight = async () => Number(await bolded.evaluate((el) => getComputedStyle(el).fontWeight));
    expect(await weight()).toBeGreaterThanOrEqual(600);
    await poll(() => page.locator('.branch-count').textContent()).toBe('2');

    await branchButton(page).click();
    await poll(() => page.locator('.chapter-editor').getAttribute('data-show-changes')).toBe('false');
    expect(await branchButton(page).getAttribute('title')).toBe('Branch “Untitled branch” hidden — click to show changes');
    await poll(() => page.locator('.tracking-badge').textContent()).toContain('Viewing main · branch “Untitled branch” hidden');
    // The inserted text is collapsed out of sight.
    await poll(() => prose(page).locator('ins[data-change-id]').evaluate((el) => getComputedStyle(el).fontSize)).toBe('0px');
    // The word made bold on the branch is shown as main has it: not bold.
    await poll(weight).toBeLessThan(600);

    // Refusal toasts are counted from the context's record of every toast
    // shown: a toast leaves after a few seconds, which a busy machine can outlast.
    const refusal = 'Can’t edit here — this text has a tracked branch change.';
    const refusalsShown = async () => (await toastsShown(page, 'info')).filter((t) => t.includes(refusal)).length;
    await prose(page).click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Delete');
    const toast = page.locator('.toast-item', { hasText: refusal });
    await poll(() => toast.count()).toBe(1);
    expect(await prose(page).textContent()).toBe('Main text. Added.');
    await screenshot(page, 'tracked-branch-hidden');

    // Typing elsewhere is applied to main, untracked.
    await page.keyboard.press('Control+Home');
    await page.keyboard.type('Plain ');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('Plain Main text.');
    expect(await refusalsShown()).toBe(1);

    // Reopened, the branch comes back hidden.
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => page.locator('.chapter-editor').getAttribute('data-show-changes')).toBe('false');
    await poll(() => branchButton(page).getAttribute('title')).toBe('Branch “Untitled branch” hidden — click to show changes');
    // Restored without the animation.
    expect(await page.locator('.chapter-editor').getAttribute('data-branch-anim')).toBe('off');

    // Another chapter opens with none of the branch's state; coming back restores it.
    const rows = page.locator('.chapter-list .row');
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => rows.count()).toBe(2);
    await poll(() => rows.nth(1).getAttribute('class')).toContain('active');
    await poll(() => branchButton(page).getAttribute('title')).toBe(STAMP_TITLE);
    expect(await page.locator('.chapter-editor').getAttribute('data-show-changes')).toBe('false');
    expect(await page.locator('.tracking-badge, .branch-count').count()).toBe(0);
    expect(await page.getByRole('tab', { name: /Branch/ }).count()).toBe(0);
    expect(await rows.nth(0).locator('.branch').getAttribute('title')).toBe('This chapter has an open branch');
    await rows.nth(0).locator('.main').click();
    await poll(() => branchButton(page).getAttribute('title')).toBe('Branch “Untitled branch” hidden — click to show changes');
    await poll(() => page.locator('.branch-count').textContent()).toBe('2');
    expect(errors).toEqual([]);
    await page.close();
    // Two reloads of the editor and a chapter switch: more than the usual
    // allowance on a busy machine.
  }, 60_000);

  it('shown, Find & Replace records each replacement as a change of the branch and leaves text it already took out alone', async () => {
    const { page, errors } = await openProject('replace-tracked.qwl');
    const id = await firstChapter(page, 'The cat sat. A cat ran. The dog saw a cat.');
    await stamp(page, 'Rename');
    await poll(() => page.locator('.chapter-editor').getAttribute('data-show-changes')).toBe('true');
    await page.locator('.side-panel .panel-tab', { hasText: 'Search' }).click();
    const panel = page.locator('.search-panel');
    await panel.getByRole('button', { name: 'Select search tool' }).click();
    await page.getByRole('option', { name: 'Find & Replace' }).click();
    await panel.getByPlaceholder('Text to find...').fill('cat');
    await panel.getByPlaceholder('Replacement text...').fill('fox');
    const replaceAll = async () => {
      await panel.getByRole('button', { name: 'Find matches' }).click();
      await poll(() => panel.locator('.replace-position').textContent()).toBe('Match 1 of 3');
      await panel.getByRole('button', { name: 'Replace all remaining' }).click();
      await panel.getByRole('button', { name: 'Yes' }).click();
      await poll(() => panel.locator('.replace-done').textContent()).toBe('Done.');
      return panel.locator('.replace-counts').textContent();
    };
    expect(await replaceAll()).toBe('3 replaced · 0 skipped');
    await poll(() => prose(page).locator('ins[data-change-id]').allTextContents()).toEqual(['fox', 'fox', 'fox']);
    expect(await prose(page).locator('del[data-change-id]').allTextContents()).toEqual(['cat', 'cat', 'cat']);
    // Each replacement is a change of its own, to push or drop on its own.
    await poll(() => page.locator('.branch-count').textContent()).toBe('3');
    // Main is what is stored: the replaced words stand there still.
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('The cat sat. A cat ran. The dog saw a cat.');

    // The search still finds them in main; the branch has taken them out
    // already, so nothing is replaced twice.
    expect(await replaceAll()).toBe('0 replaced · 0 skipped');
    expect(await prose(page).locator('ins[data-change-id]').count()).toBe(3);
    expect(await page.locator('.branch-count').textContent()).toBe('3');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a branch setting that is no JSON reads as no branch, and the editor works', async () => {
    const { page, errors } = await openProject('malformed.qwl');
    const id = await firstChapter(page, 'Still writing.');
    await ipc(page, 'set_project_setting', { key: `branch:${id}`, value: '{"name": broken' });
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => prose(page).textContent()).toBe('Still writing.');
    expect(await branchButton(page).getAttribute('title')).toBe(STAMP_TITLE);
    expect(await page.getByRole('tab', { name: /Branch/ }).count()).toBe(0);
    await prose(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' More.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('Still writing. More.');
    expect(errors).toEqual([]);
    await page.close();
  });
});
