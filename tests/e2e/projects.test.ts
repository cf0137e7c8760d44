// The home page's list in Chromium against `quirewell-cli serve`: the order
// the writer drags, files added later, deleting with the typed word, and a
// project file that cannot be opened.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { chooseProjectsFolder, launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let page: Page;
const errors: string[] = [];

const titles = () => page.locator('.project-list .title').allTextContents();
const settings = () => JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8'));

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-projects-'));
  for (const name of ['alpha', 'beta', 'gamma']) writeFileSync(path.join(projects, `${name}.qwl`), '');
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await chooseProjectsFolder(page, server, projects);
  await page.locator('.project-list .title').first().waitFor();
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

async function drag(from: number, to: number) {
  const handles = page.locator('.project-list .handle');
  const a = (await handles.nth(from).boundingBox())!;
  const b = (await handles.nth(to).boundingBox())!;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  const steps = 12;
  const targetY = b.y + b.height / 2 + (to < from ? -8 : 8);
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2 + ((targetY - a.y - a.height / 2) * i) / steps);
    await page.waitForTimeout(30);
  }
  await page.mouse.up();
}

describe('the projects list', () => {
  it('keeps the order the writer drags, with files added later first', async () => {
    await expect.poll(titles).toEqual(['alpha', 'beta', 'gamma']);
    await drag(2, 0);
    await expect.poll(titles).toEqual(['gamma', 'alpha', 'beta']);
    await expect.poll(() => settings().projectOrder).toEqual(['gamma.qwl', 'alpha.qwl', 'beta.qwl']);
    await screenshot(page, 'projects-dragged');

    writeFileSync(path.join(projects, 'delta.qwl'), '');
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(titles).toEqual(['delta', 'gamma', 'alpha', 'beta']);
    expect(await page.locator('.project-list .handle').first().getAttribute('title')).toBe('Drag to reorder');
  });

  it('deletes a project only after the typed word', async () => {
    await page.getByRole('button', { name: 'Delete alpha' }).click();
    const dialog = page.getByRole('dialog', { name: 'Delete project' });
    await expect.poll(() => dialog.locator('.body p').first().textContent()).toBe(
      'This will permanently delete "alpha" and all its contents. This cannot be undone.'
    );
    const confirm = dialog.getByRole('button', { name: 'Delete project' });
    await dialog.getByPlaceholder('delete').fill('delet');
    expect(await confirm.isDisabled()).toBe(true);
    await dialog.getByPlaceholder('delete').press('Enter');
    expect(existsSync(path.join(projects, 'alpha.qwl'))).toBe(true);
    // Cancel clears the field.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Delete alpha' }).click();
    expect(await dialog.getByPlaceholder('delete').inputValue()).toBe('');
    await dialog.getByPlaceholder('delete').fill('DELETE');
    await screenshot(page, 'projects-delete-dialog');
    await confirm.click();
    await expect.poll(titles).toEqual(['delta', 'gamma', 'beta']);
    expect(existsSync(path.join(projects, 'alpha.qwl'))).toBe(false);
    expect(await page.getByRole('dialog').count()).toBe(0);
  });

  it('a project moved away is said to be gone, and nothing is made in its place', async () => {
    const old = path.join(projects, 'delta.qwl');
    const moved = mkdtempSync(path.join(tmpdir(), 'qwl-moved-'));
    execFileSync('mv', [old, path.join(moved, 'delta.qwl')]);
    try {
      await page.locator('.project-list a', { hasText: 'delta' }).click();
      const alert = page.locator('.open-error');
      await expect.poll(() => alert.textContent()).toBe(`This manuscript is no longer at ${old}.`);
      await screenshot(page, 'projects-moved-away');
      expect(existsSync(old)).toBe(false);
      await page.getByRole('link', { name: 'Back to all projects' }).click();
      await expect.poll(titles).toEqual(['gamma', 'beta']);
      expect(existsSync(old)).toBe(false);
      expect(errors).toEqual([]);
    } finally {
      rmSync(moved, { recursive: true, force: true });
    }
  });

  it('Import… asks for a manuscript file and opens the import window for it', async () => {
    const get = (route: string) => fetch(server.origin + route, { headers: { 'X-Qwl-Token': server.token } }).then((r) => r.json());
    const chosen = path.join(projects, 'draft one.docx');
    await fetch(server.origin + '/__test/dialog-answers', {
      method: 'POST',
      headers: { 'X-Qwl-Token': server.token },
      body: JSON.stringify([chosen])
    });
    await page.getByRole('button', { name: 'Import…' }).click();
    await expect
      .poll(async () => ((await get('/__test/host-actions')) as Record<string, unknown>[]).filter((a) => a.action === 'create_window'))
      .toHaveLength(1);
    const asked = ((await get('/__test/dialog-answers')) as { asked: Record<string, unknown>[] }).asked.at(-1)!;
    expect(asked).toMatchObject({
      kind: 'open',
      title: 'Import manuscript',
      filters: [{ name: 'Manuscript', extensions: ['docx', 'odt', 'epub'] }]
    });
    const created = ((await get('/__test/host-actions')) as Record<string, unknown>[]).find((a) => a.action === 'create_window')!;
    expect(created).toMatchObject({
      url: `/import?path=${encodeURIComponent(chosen)}`,
      title: 'Import manuscript',
      width: 1100,
      height: 800,
      resizable: true
    });
    expect(created.label).toMatch(/^import-\d+$/);
  });

  it('a file that is no project keeps the layout loading and says why', async () => {
    writeFileSync(path.join(projects, 'notes.qwl'), 'these are my notes, not a project');
    await page.goto(server.origin + '/project/notes.qwl');
    await expect.poll(() => page.locator('.open-error').textContent()).toBe('This manuscript could not be opened: file is not a database');
    expect(await page.locator('.project-main .loading p').first().textContent()).toBe('Loading your manuscript...');
    await expect.poll(() => page.locator('.toast-error').count()).toBe(1);
    await screenshot(page, 'projects-open-failed');
    expect(readFileSync(path.join(projects, 'notes.qwl'), 'utf8')).toBe('these are my notes, not a project');
    expect(errors).toEqual([]);
  });
});
