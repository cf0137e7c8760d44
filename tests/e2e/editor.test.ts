// The chapter editor in Chromium against `quirewell-cli serve`: typing is
// stored by the autosave and read back by our own document reader, versions
// bring back earlier text, comments survive a reload, a save that fails is
// shown and retried, and unreadable stored content leaves an empty page.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, startServer, storedChapterText, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-editor-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) {
    try {
      execFileSync('chattr', ['-R', '-i', projects], { stdio: 'ignore' });
    } catch {
      // nothing was made immutable
    }
    rmSync(projects, { recursive: true, force: true });
  }
});

const AUTOSAVE_WAIT_MS = 1200;

// A project file that even root cannot write: the immutable attribute, where
// the file system has it.
function canMakeImmutable(): boolean {
  const dir = mkdtempSync(path.join(tmpdir(), 'qwl-lock-probe-'));
  const file = path.join(dir, 'probe');
  writeFileSync(file, '');
  try {
    execFileSync('chattr', ['+i', file], { stdio: 'ignore' });
    execFileSync('chattr', ['-i', file], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
const lockable = canMakeImmutable();
// Pages answer within a second or two even on a busy machine.

const openProject = (name: string) => openProjectPage(context, server, name);
const ipc = pageIpc;
const storedText = (page: Page, chapterId: number) => storedChapterText(page, chapterId, projects);

async function addChapter(page: Page): Promise<number> {
  const before = (await ipc<unknown[]>(page, 'get_chapters_meta')).length;
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before);
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await poll(() => page.locator('.chapter-list .row').count()).toBe(before + 1);
  const chapters = await ipc<{ id: number }[]>(page, 'get_chapters_meta');
  const id = chapters.at(-1)!.id;
  await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe(`Chapter ${before + 1}`);
  await page.locator('.chapter-prose').click();
  return id;
}

const prose = (page: Page) => page.locator('.chapter-prose');

describe('writing', () => {
  it('stores typed text through the autosave, read back by our reader', async () => {
    const { page, errors } = await openProject('novel.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('Hello world');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('Hello world');
    expect(await page.locator('.status-bar .words').textContent()).toBe('2 words');
    await screenshot(page, 'editor-hello-world');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('keeps smart quotes, the em dash and capitals in what is stored', async () => {
    const { page } = await openProject('novel.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('she said "wait--now." then i left');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('She said “wait—now.” Then I left');
    await page.close();
  });

  it('leaves the text as typed when the settings switch both typing helpers off', async () => {
    const settings = path.join(server.dataDir, 'settings.json');
    writeFileSync(settings, JSON.stringify({ projectsDir: projects, disableSmartQuotes: true, disableAutoCapitalize: true }, null, 2));
    try {
      const { page: plain } = await openProject('novel.qwl');
      const other = await addChapter(plain);
      await plain.keyboard.type('she said "wait--now." then i left');
      await plain.waitForTimeout(AUTOSAVE_WAIT_MS);
      expect(await storedText(plain, other)).toBe('she said "wait--now." then i left');
      await plain.close();
    } finally {
      writeFileSync(settings, JSON.stringify({ projectsDir: projects }, null, 2));
    }
  });

  it('a version brings back the earlier text', async () => {
    const { page, consoleLog } = await openProject('versions.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('The first draft.');
    const row = page.locator('.chapter-list .row.active');
    await row.hover();
    await row.getByRole('button', { name: 'Chapter versions' }).click();
    const dialog = page.getByRole('dialog');
    await poll(() => dialog.locator('li').count()).toBe(1);
    await dialog.getByRole('button', { name: 'Create a new version' }).click();
    const told = async () => `toasts: ${(await page.locator('.toast-item').allTextContents()).join(' | ')}; console: ${consoleLog.join(' | ')}`;
    await expect
      .poll(() => dialog.locator('li').count(), { timeout: 20_000, message: 'the new version is listed' })
      .toBe(2)
      .catch(async (e) => {
        throw new Error(`${e.message}\n${await told()}`);
      });
    await poll(() => page.locator('.toast-item.toast-success').first().textContent()).toContain('Version saved');
    await dialog.getByRole('button', { name: 'Done' }).click();

    await prose(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Then a rewrite.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('The first draft. Then a rewrite.');

    await row.hover();
    await row.getByRole('button', { name: 'Chapter versions' }).click();
    await poll(() => dialog.locator('li').count()).toBe(2);
    await dialog.getByRole('button', { name: 'Make live' }).click();
    await poll(() => prose(page).textContent()).toBe('The first draft.');
    await screenshot(page, 'editor-versions');
    await dialog.getByRole('button', { name: 'Done' }).click();
    expect(await storedText(page, id)).toBe('The first draft.');
    // the list badge counts the live text and its one version
    expect(await row.locator('.badge').textContent()).toBe('2');
    await page.close();
  });

  it('a comment is listed in the notes panel after a reload', async () => {
    const { page } = await openProject('comments.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('The lighthouse keeper slept.');
    const word = prose(page).getByText('The lighthouse keeper slept.');
    const box = (await word.boundingBox())!;
    // a right-click on "lighthouse"
    await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add a Chapter Note' }).click();
    const note = page.getByPlaceholder('Write your note here...');
    await note.waitFor();
    await note.fill('Check the tide tables');
    await page.getByRole('button', { name: 'Back to all notes' }).click();
    await poll(() => page.locator('.notes-panel .comment').count()).toBe(1);
    await poll(() => prose(page).locator('.comment-highlight').textContent()).toBe('lighthouse');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);

    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => page.locator('.notes-panel .comment .text').first().textContent()).toContain('Check the tide tables');
    await poll(() => prose(page).locator('.comment-highlight').textContent()).toBe('lighthouse');
    await screenshot(page, 'editor-comment');
    // the note's anchor takes no text of its own
    expect(await storedText(page, id)).toBe('The lighthouse keeper slept.');
    await page.close();
  });
});

describe('chapters', () => {
  it('settings rename a chapter; a deleted chapter comes back from the trash', async () => {
    const { page } = await openProject('trash.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('Kept text.');
    const row = page.locator('.chapter-list .row.active');
    await row.hover();
    await row.getByRole('button', { name: 'Chapter settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Chapter Settings' });
    await dialog.getByPlaceholder('Chapter title').fill('  The Storm  ');
    await dialog.getByPlaceholder('Optional subtitle (appears below the title)').fill('Night');
    await page.keyboard.press('Control+s');
    await poll(() => row.locator('.title').textContent()).toBe('The Storm');
    expect(await row.locator('.subtitle').textContent()).toBe('Night');
    expect(await page.locator('.status-bar .title').textContent()).toBe('The Storm');

    // the title-for-number choice is sent only while the chapter is excluded from numbering
    const flags = async () => {
      const c = await ipc<{ exclude_from_numbering: boolean; use_title_as_number: boolean }>(page, 'get_chapter', { id });
      return [c.exclude_from_numbering, c.use_title_as_number];
    };
    for (const [exclude, expected] of [
      [false, [false, false]],
      [true, [true, true]]
    ] as const) {
      await row.hover();
      await row.getByRole('button', { name: 'Chapter settings' }).click();
      await dialog.getByRole('checkbox', { name: 'Exclude from chapter numbering' }).setChecked(true);
      await dialog.getByRole('checkbox', { name: 'Use the title where the number would go' }).setChecked(true);
      await dialog.getByRole('checkbox', { name: 'Exclude from chapter numbering' }).setChecked(exclude);
      await dialog.getByRole('button', { name: 'Save (Ctrl+S)' }).click();
      await poll(() => dialog.count()).toBe(0);
      await poll(flags).toEqual(expected);
    }

    await row.hover();
    await row.getByRole('button', { name: 'Chapter settings' }).click();
    await dialog.getByRole('button', { name: 'Delete chapter' }).click();
    await dialog.getByRole('button', { name: 'Yes, delete' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(0);
    // the text was saved before the chapter went to the trash
    expect(await storedText(page, id)).toBe('Kept text.');

    await page.getByRole('button', { name: 'Show deleted chapters' }).click();
    const trash = page.getByRole('dialog', { name: 'Deleted Chapters' });
    await poll(() => trash.locator('li .title').allTextContents()).toEqual(['The Storm']);
    await trash.getByRole('button', { name: 'Restore' }).click();
    await poll(() => trash.textContent()).toContain('No deleted chapters');
    await poll(() => page.locator('.chapter-list .row .title').allTextContents()).toEqual(['The Storm']);
    await page.keyboard.press('Escape');
    await poll(() => trash.count()).toBe(0);
    await page.close();
  });
});

describe('around the page', () => {
  it('tabs, the jot pad, a time break and a passage shown from another window', async () => {
    writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects, showChapterTabs: true }, null, 2));
    try {
      const { page, errors } = await openProject('around.qwl');
      const first = await addChapter(page);
      await page.keyboard.type('The boat left at dawn. Nobody saw the boat again.');
      const second = await addChapter(page);
      await page.getByRole('button', { name: 'Time break' }).click();
      await page.keyboard.type('years later');
      await poll(() => prose(page).locator('.time-break-wrapper .time-break-label').inputValue()).toBe('Time jump');
      const tabs = () => page.locator('.chapter-tabs .tab .label').allTextContents();
      await poll(tabs).toEqual(['Chapter 1', 'Chapter 2']);
      await screenshot(page, 'editor-tabs-time-break');

      // the jot pad keeps its text in the project
      await page.getByRole('radio', { name: 'Jot Pad' }).click();
      await page.locator('.jot-prose').click();
      await page.keyboard.type('Buy more ink');
      await poll(() => ipc(page, 'get_project_setting', { key: 'jot_pad' })).toBe('<p>Buy more ink</p>');

      // a passage asked for by an analysis window: the chapter opens and the words are selected
      await page.evaluate(
        ([chapterId]) =>
          window.dispatchEvent(
            new CustomEvent('qwl-navigate-to-position', { detail: { chapterId, searchText: 'the boat', charPosition: 30 } })
          ),
        [first] as const
      );
      await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 1');
      await poll(() => page.evaluate(() => window.getSelection()?.toString())).toBe('the boat');

      // closing the active tab opens the last remaining one
      await page.locator('.chapter-tabs .tab', { hasText: 'Chapter 1' }).getByRole('button', { name: 'Close tab' }).click();
      await poll(tabs).toEqual(['Chapter 2']);
      await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 2');
      expect(await storedText(page, second)).toBe('Years later');
      // the chapter open last is opened again with the page
      await page.reload();
      await page.locator('.chapter-list').waitFor();
      await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 2');
      await poll(() => prose(page).locator('p').allTextContents()).toEqual(['Years later']);
      expect(errors).toEqual([]);
      await page.close();
    } finally {
      writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
    }
  });
});

describe('from another window', () => {
  it('a passage asked for while another project page is shown opens in the editor', async () => {
    const { page } = await openProject('passage.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('Rain fell on the harbour. The harbour lights went out.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    await page.goto(`${server.origin}/project/passage.qwl/outline`);
    await poll(() => new URL(page.url()).pathname).toBe('/project/passage.qwl/outline');
    const payload = { chapterId: id, searchText: 'harbour lights', charPosition: 30 };
    // The window's event stream may still be connecting: send until the editor shows the passage.
    await expect.poll(async () => {
      if (new URL(page.url()).pathname !== '/project/passage.qwl') {
        await fetch(server.origin + '/__host/emit', {
          method: 'POST',
          headers: { 'X-Qwl-Token': server.token, 'Content-Type': 'application/json' },
          body: JSON.stringify({ event: 'navigate-to-position', payload, target: 'main' })
        });
      }
      return page.evaluate(() => window.getSelection()?.toString() ?? '');
    }, { timeout: 20_000 }).toBe('harbour lights');
    await page.close();
  });
});

describe('order', () => {
  it('a chapter dragged by its handle keeps its new place after a reload', async () => {
    const { page } = await openProject('order.qwl');
    for (let i = 0; i < 3; i++) await addChapter(page);
    const titles = () => page.locator('.chapter-list .row .title').allTextContents();
    await poll(titles).toEqual(['Chapter 1', 'Chapter 2', 'Chapter 3']);
    const handle = page.locator('.chapter-list .row').nth(2).locator('.handle');
    const target = page.locator('.chapter-list .row').nth(0);
    const from = (await handle.boundingBox())!;
    const to = (await target.boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 10; step++) {
      await page.mouse.move(from.x + from.width / 2, from.y + ((to.y + 4 - from.y) * step) / 10);
      await page.waitForTimeout(30);
    }
    await page.mouse.up();
    await poll(titles).toEqual(['Chapter 3', 'Chapter 1', 'Chapter 2']);
    // The list shows the new order while the drag settles; the reload waits
    // until the order is stored, as a writer's would not come within those
    // milliseconds.
    const stored = async () => (await ipc<{ title: string }[]>(page, 'get_chapters')).map((c) => c.title);
    await poll(stored).toEqual(['Chapter 3', 'Chapter 1', 'Chapter 2']);
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(titles).toEqual(['Chapter 3', 'Chapter 1', 'Chapter 2']);
    await page.close();
  });
});

describe('notes and versions in place', () => {
  it('a note follows a new selection and is deleted with its highlight; the selected words are counted', async () => {
    const { page, errors } = await openProject('notes.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('Alpha beta gamma delta.');
    const text = prose(page).getByText('Alpha beta gamma delta.');
    await text.dblclick({ position: { x: 100, y: 10 } });
    await poll(() => page.locator('.status-bar .selected').textContent()).toBe('1 word selected');
    await page.keyboard.press('Shift+End');
    await poll(() => page.locator('.status-bar .selected').textContent()).toBe('2 words selected');

    const box = (await text.boundingBox())!;
    await page.mouse.click(box.x + 50, box.y + box.height / 2, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add a Chapter Note' }).click();
    const note = page.getByPlaceholder('Write your note here...');
    await note.waitFor();
    await poll(() => prose(page).locator('.comment-highlight').textContent()).toBe('beta');
    await note.fill('Move this later');
    // a new selection in the text, then "Update highlight"
    await prose(page).click();
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+ArrowLeft');
    const update = page.getByRole('button', { name: 'Update highlight' });
    await update.click();
    await poll(() => prose(page).locator('.comment-highlight').textContent()).toBe('delta');
    await page.getByRole('button', { name: 'Back to all notes' }).click();
    await poll(() => page.locator('.notes-panel .comment .text').first().textContent()).toContain('Move this later');

    // deleting asks first, then takes the note and its anchor
    await page.locator('.notes-panel .comment').first().click();
    const panel = page.locator('.notes-panel');
    await panel.getByRole('button', { name: 'Delete', exact: true }).click();
    await panel.getByRole('button', { name: 'Confirm delete' }).click();
    await poll(() => page.locator('.notes-panel').textContent()).toContain('No notes yet');
    await poll(() => prose(page).locator('.comment-highlight').count()).toBe(0);
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await ipc(page, 'get_chapter_comments', { chapterId: id })).toEqual([]);
    expect(await storedText(page, id)).toBe('Alpha beta gamma delta.');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('typing after "Add a Chapter Note" goes into the note, never into the chapter', async () => {
    const { page, errors } = await openProject('note-focus.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('The lighthouse keeper slept.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    const text = prose(page).getByText('The lighthouse keeper slept.');
    const box = (await text.boundingBox())!;
    // the word stays selected in the text while the menu is used
    await page.mouse.dblclick(box.x + 40, box.y + box.height / 2);
    await poll(() => page.locator('.status-bar .selected').textContent()).toBe('1 word selected');
    await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add a Chapter Note' }).click();
    const note = page.getByPlaceholder('Write your note here...');
    await poll(() => note.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('remember this');
    expect(await note.inputValue()).toBe('remember this');
    await poll(() => prose(page).locator('.comment-highlight').textContent()).toBe('lighthouse');
    expect(await prose(page).textContent()).toBe('The lighthouse keeper slept.');
    // leaving the field stores the note
    await page.getByRole('button', { name: 'Back to all notes' }).click();
    await poll(async () => (await ipc<{ note_text: string }[]>(page, 'get_chapter_comments', { chapterId: id })).map((c) => c.note_text)).toEqual([
      'remember this'
    ]);
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('The lighthouse keeper slept.');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a word goes to the chapter\'s Kanban notes', async () => {
    const { page } = await openProject('kanban-notes.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('The harbour master waited.');
    const box = (await prose(page).getByText('The harbour master waited.').boundingBox())!;
    await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Add to “Chapter 1” Kanban' }).click();
    await poll(() => page.locator('.toast-item.toast-success').first().textContent()).toContain('Added to “Chapter 1” Kanban');
    const notes = await ipc<{ description: string; title: string }[]>(page, 'get_chapter_planning_notes', { chapterId: id });
    expect(notes.map((n) => [n.title, n.description])).toEqual([['', 'harbour']]);
    // the panel lists the notes from its next load on
    await ipc(page, 'add_chapter_planning_note', { chapterId: id, title: '', description: 'Storm scene\nmove it to the end' });
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    const entries = page.locator('.notes-panel .plan');
    await poll(() => entries.allInnerTexts()).toEqual(['harbour', 'Storm scene']);
    expect(await page.locator('.notes-panel .section').allTextContents()).toEqual(['Inline Notes 0', 'Kanban Notes 2']);
    // a click shows the whole description with its line breaks, another folds it again
    await entries.nth(1).click();
    await poll(() => entries.nth(1).innerText()).toBe('Storm scene\nmove it to the end');
    await entries.nth(1).click();
    await poll(() => entries.nth(1).innerText()).toBe('Storm scene');
    await page.close();
  });

  it('versions are renamed and deleted in the dialog', async () => {
    const { page } = await openProject('version-names.qwl');
    await addChapter(page);
    await page.keyboard.type('Draft.');
    const row = page.locator('.chapter-list .row.active');
    await row.hover();
    await row.getByRole('button', { name: 'Chapter versions' }).click();
    const dialog = page.getByRole('dialog', { name: 'Versions for Chapter 1' });
    await dialog.getByRole('button', { name: 'Create a new version' }).click();
    const labels = () => dialog.locator('li .label').allTextContents();
    await poll(labels).toEqual(['Version 1', 'Version 2']);
    expect(await dialog.locator('li').first().locator('.meta').textContent()).toMatch(/^1 words · edited (just now|1 min ago)$/);

    await dialog.locator('li').nth(1).getByRole('button', { name: 'Rename version' }).click();
    await dialog.getByRole('textbox', { name: 'Version name' }).fill('  Bleak ending  ');
    await page.keyboard.press('Enter');
    await poll(labels).toEqual(['Version 1', 'Bleak ending']);
    // Escape gives up a rename and keeps the dialog open
    await dialog.locator('li').nth(1).getByRole('button', { name: 'Rename version' }).click();
    await dialog.getByRole('textbox', { name: 'Version name' }).fill('Other');
    await page.keyboard.press('Escape');
    await poll(labels).toEqual(['Version 1', 'Bleak ending']);

    await dialog.locator('li').nth(1).getByRole('button', { name: 'Delete version' }).click();
    await dialog.getByRole('button', { name: 'No' }).click();
    await dialog.locator('li').nth(1).getByRole('button', { name: 'Delete version' }).click();
    await dialog.getByRole('button', { name: 'Yes, delete' }).click();
    await poll(labels).toEqual(['Version 1']);
    await page.keyboard.press('Escape');
    await poll(() => dialog.count()).toBe(0);
    await poll(() => row.locator('.badge').count()).toBe(0);
    await page.close();
  });

  it('a time break keeps its edited label and is removed keeping its writing', async () => {
    const { page } = await openProject('time-label.qwl');
    const id = await addChapter(page);
    await page.keyboard.type('Before.');
    await page.getByRole('button', { name: 'Time break' }).click();
    await page.keyboard.type('During.');
    const label = prose(page).locator('.time-break-label');
    await label.fill('Ten years later');
    await label.press('Enter');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => prose(page).locator('.time-break-label').inputValue()).toBe('Ten years later');
    expect(await prose(page).locator('.time-break-end').textContent()).toBe('End time jump');
    // a blank label becomes the default
    await prose(page).locator('.time-break-label').fill('   ');
    await prose(page).locator('.time-break-label').press('Enter');
    await poll(() => prose(page).locator('.time-break-label').inputValue()).toBe('Time jump');
    await prose(page).getByRole('button', { name: 'Remove time jump (keeps the writing)' }).click();
    await poll(() => prose(page).locator('.time-break-wrapper').count()).toBe(0);
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('Before.\n\nDuring.');
    await page.close();
  });
});

describe('bad input', () => {
  it.skipIf(!lockable)('a save to a file that cannot be written is shown, kept and stored once it can be', async () => {
    const { page } = await openProject('locked.qwl');
    await addChapter(page);
    const id = await addChapter(page);
    await page.keyboard.type('Before.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    const file = path.join(projects, 'locked.qwl');
    // The open project writes ahead to its log beside the file: lock both.
    const locked = [file, `${file}-wal`].filter((f) => existsSync(f));
    execFileSync('chattr', ['+i', ...locked]);
    try {
      await page.keyboard.type(' During.');
      const toast = page.locator('.toast-item.toast-error', { hasText: 'Could not save chapter: ' });
      await poll(() => toast.count()).toBeGreaterThan(0);
      await poll(() => page.locator('.status-bar .save.failed').count()).toBe(1);
      await screenshot(page, 'editor-save-failed');
      // away and back while the file stays locked: the text waiting to be
      // saved is shown, not the older stored one
      await page.locator('.chapter-list .row .title', { hasText: 'Chapter 1' }).click();
      await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 1');
      await page.locator('.chapter-list .row .title', { hasText: 'Chapter 2' }).click();
      await poll(() => page.locator('.chapter-list .row.active .title').textContent()).toBe('Chapter 2');
      await poll(() => prose(page).textContent()).toBe('Before. During.');
    } finally {
      execFileSync('chattr', ['-i', ...locked]);
    }
    expect(await storedText(page, id)).toBe('Before.');
    await prose(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' After.');
    await page.waitForTimeout(AUTOSAVE_WAIT_MS);
    expect(await storedText(page, id)).toBe('Before. During. After.');
    await poll(() => page.locator('.status-bar .save.saved').count()).toBe(1);
    await page.close();
  });

  it('stored content that cannot be decoded leaves an empty page and an error toast', async () => {
    const { page, errors } = await openProject('damaged.qwl');
    const id = await addChapter(page);
    // A save of such bytes is refused, so the damage comes from outside the program.
    await expect(ipc(page, 'update_chapter_content', { id, content: [97, 98, 99] })).rejects.toThrow();
    execFileSync('sqlite3', [
      path.join(projects, 'damaged.qwl'),
      `UPDATE chapters SET content = x'616263' WHERE id = ${id}`
    ]);
    await page.reload();
    await page.locator('.chapter-list').waitFor();
    await poll(() => page.locator('.toast-item.toast-error').count()).toBeGreaterThan(0);
    expect(await page.locator('.toast-item.toast-error').first().textContent()).toContain('could not be read');
    expect(await prose(page).textContent()).toBe('');
    expect(await prose(page).getAttribute('contenteditable')).toBe('false');
    // the chapter list and toolbar are still there: not a blank page
    expect(await page.locator('.chapter-list .row').count()).toBeGreaterThan(0);
    await screenshot(page, 'editor-undecodable');
    // nothing overwrote the stored bytes
    const stored = await ipc<{ content: number[] }>(page, 'get_chapter', { id });
    expect(stored.content).toEqual([97, 98, 99]);
    expect(errors).toEqual([]);
    await page.close();
  });
});
