// The front end's frame in Chromium against `quirewell-cli serve`: the first
// start and its folder choice, settings.json as written, the Settings view,
// navigate-to-position from an analysis window to the main window, and what
// the writer sees when the settings file or the projects folder is bad or a
// save fails.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { ensureProjectFile, launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let scratch: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-frame-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const settingsPath = () => path.join(server.dataDir, 'settings.json');
const backupPath = () => path.join(server.dataDir, 'settings.json.bak');
const readSettings = () => (existsSync(settingsPath()) ? readFileSync(settingsPath(), 'utf8') : null);

function resetSettings(content: string | null) {
  rmSync(settingsPath(), { recursive: true, force: true });
  rmSync(backupPath(), { force: true });
  mkdirSync(server.dataDir, { recursive: true });
  if (content !== null) writeFileSync(settingsPath(), content);
}

async function hostPost(route: string, body: unknown): Promise<unknown> {
  const r = await fetch(server.origin + route, {
    method: 'POST',
    headers: { 'X-Qwl-Token': server.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body)
  });
  return r.json();
}

async function askedDialogs(): Promise<Record<string, unknown>[]> {
  const r = await fetch(server.origin + '/__test/dialog-answers', { headers: { 'X-Qwl-Token': server.token } });
  return ((await r.json()) as { asked: Record<string, unknown>[] }).asked;
}

async function open(route: string): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.origin + route);
  return { page, errors };
}

function newFolder(name: string): string {
  const dir = path.join(scratch, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

describe('first start', () => {
  beforeEach(() => resetSettings(null));

  it('asks for a projects folder and stores exactly that one key', async () => {
    const folder = newFolder('novels');
    const { page, errors } = await open('/');
    await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    expect(await page.locator('.setup-card').innerText()).toContain('Choose a folder to store your manuscripts.');
    await screenshot(page, 'home-first-start');

    await hostPost('/__test/dialog-answers', [folder]);
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    await expect.poll(readSettings).toBe(`{\n  "projectsDir": ${JSON.stringify(folder)}\n}`);
    const asked = (await askedDialogs()).at(-1)!;
    expect(asked).toMatchObject({ kind: 'open', directory: true, title: 'Choose where to store your projects', window: 'main' });

    await expect.poll(() => page.locator('.projects-view h1').textContent()).toBe('Manuscripts');
    await expect.poll(() => page.locator('.empty').innerText()).toContain('No manuscripts yet.');
    expect(existsSync(backupPath())).toBe(false);

    // Project files dropped into the folder show after a refresh, in title order.
    writeFileSync(path.join(folder, 'the-long-road.qwl'), '');
    writeFileSync(path.join(folder, 'a-winter-tale.qwl'), '');
    writeFileSync(path.join(folder, 'notes.txt'), '');
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(() => page.locator('.project-list .title').allTextContents()).toEqual(['a-winter-tale', 'the-long-road']);
    expect(await page.locator('.project-list a').first().getAttribute('href')).toBe('/project/a-winter-tale.qwl');
    await screenshot(page, 'home');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a cancelled folder choice changes nothing', async () => {
    const { page } = await open('/');
    await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    await hostPost('/__test/dialog-answers', [null]);
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    await expect.poll(async () => (await askedDialogs()).length).toBeGreaterThan(0);
    await page.waitForTimeout(200);
    expect(readSettings()).toBeNull();
    expect(await page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    await page.close();
  });
});

describe('Settings view', () => {
  it('shows the stored values, saves each change and applies the text size at once', async () => {
    const folder = newFolder('settings-view');
    resetSettings(JSON.stringify({ projectsDir: folder, leftPanelWidth: 600, keySoundVolume: 0.35 }, null, 2));
    const { page, errors } = await open('/');
    await expect.poll(() => page.locator('.projects-view h1').textContent()).toBe('Manuscripts');
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('.settings-view h1').textContent()).toBe('Settings');
    expect(await page.locator('#set-spell').inputValue()).toBe('en_US');
    expect(await page.locator('#set-scale').inputValue()).toBe('1');
    expect(await page.locator('#set-backups').inputValue()).toBe('60');
    expect(await page.locator('.folder-path').textContent()).toBe(folder);
    expect(await page.locator('.settings-view').innerText()).toContain(`Backups location: ${folder}/backups`);
    await screenshot(page, 'settings');

    await page.locator('#set-scale').selectOption({ label: 'Large' });
    await expect.poll(() => page.evaluate(() => document.documentElement.style.fontSize)).toBe('15.4px');
    await page.locator('#set-width').selectOption({ label: 'Wide' });
    await page.locator('#set-typewriter').check();
    await page.locator('#set-backups').fill('');
    await page.locator('#set-backups').dispatchEvent('change');
    await expect
      .poll(() => JSON.parse(readSettings() ?? '{}'))
      .toEqual({
        projectsDir: folder,
        leftPanelWidth: 600,
        keySoundVolume: 0.35,
        uiScale: 1.1,
        editorWidth: 'wide',
        typewriterMode: true,
        backupInterval: 0
      });
    // Keys keep their place; new ones are added at the end.
    expect(Object.keys(JSON.parse(readSettings()!))).toEqual([
      'projectsDir',
      'leftPanelWidth',
      'keySoundVolume',
      'uiScale',
      'editorWidth',
      'typewriterMode',
      'backupInterval'
    ]);
    expect(readSettings()!.endsWith('\n')).toBe(false);

    // Every window applies the stored scale when it loads.
    const other = await open('/readability?qwl_window=readability-1700000000001');
    await expect.poll(() => other.page.evaluate(() => document.documentElement.style.fontSize)).toBe('15.4px');
    await other.page.close();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('events between windows', () => {
  it('navigate-to-position from a pacing window reaches the main window as qwl-navigate-to-position', async () => {
    const folder = newFolder('events');
    resetSettings(JSON.stringify({ projectsDir: folder }, null, 2));
    ensureProjectFile(server, 'novel.qwl');
    const { page: main, errors } = await open('/project/novel.qwl/outline');
    await expect.poll(() => main.locator('h1').textContent(), { timeout: 15_000 }).toBe('Chapter Outline');
    await screenshot(main, 'project-layout');
    await main.evaluate(() => {
      const w = window as unknown as { navigations: unknown[] };
      w.navigations = [];
      window.addEventListener('qwl-navigate-to-position', (e) => w.navigations.push((e as CustomEvent).detail));
    });

    const label = `pacing-${Date.now()}`;
    const { page: pacing } = await open(`/pacing?qwl_window=${label}`);
    await expect.poll(() => pacing.locator('h1').textContent()).toBe('Pacing Analysis');
    const payload = { chapterId: 3, searchText: 'She closed the door.', charPosition: 412 };
    const send = () =>
      pacing.evaluate(async (p) => {
        const host = window.__QWL_HOST__!;
        const r = await fetch(`${host.ipcBase}/__ipc/${encodeURIComponent('plugin:event|emit_to')}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token!, 'X-Qwl-Window': host.label },
          body: JSON.stringify({ target: 'main', event: 'navigate-to-position', payload: p })
        });
        return r.status;
      }, payload);
    const received = () => main.evaluate(() => (window as unknown as { navigations: unknown[] }).navigations);
    // The main window's event stream may still be connecting: send until it arrives.
    await expect
      .poll(async () => {
        if ((await received()).length === 0) expect(await send()).toBe(200);
        return (await received()).length > 0;
      }, { timeout: 10_000, interval: 300 })
      .toBe(true);
    for (const detail of await received()) expect(detail).toEqual(payload);
    // The layout brought up the editor before handing the passage on.
    await expect.poll(() => new URL(main.url()).pathname).toBe('/project/novel.qwl');
    await expect.poll(() => main.locator('.chapter-list').count()).toBe(1);
    expect(errors).toEqual([]);
    await pacing.close();
    await main.close();
  });

  it('projects-changed reloads the home page list', async () => {
    const folder = newFolder('imported');
    resetSettings(null);
    const { page } = await open('/');
    await hostPost('/__test/dialog-answers', [folder]);
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    await expect.poll(() => page.locator('.empty').count()).toBe(1);
    writeFileSync(path.join(folder, 'imported-novel.qwl'), '');
    await expect
      .poll(async () => {
        await hostPost('/__host/emit', { event: 'projects-changed', payload: { filename: 'imported-novel.qwl' }, target: 'main' });
        return page.locator('.project-list .title').allTextContents();
      }, { timeout: 10_000, interval: 300 })
      .toEqual(['imported-novel']);
    await page.close();
  });
});

describe('bad input', () => {
  it.each([
    ['null', 'null'],
    ['an array', '[]'],
    ['garbage', '{"projectsDir": "/home/x", oops']
  ])('settings.json holding %s reads as defaults and is kept aside before the next write', async (_, content) => {
    resetSettings(content);
    const folder = newFolder(`after-damage-${content.length}`);
    const { page, errors } = await open('/');
    await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    // The default text size is applied once the settings are read, which may come after the first paint.
    await expect.poll(() => page.evaluate(() => document.documentElement.style.fontSize)).toBe('14px');
    await hostPost('/__test/dialog-answers', [folder]);
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    await expect.poll(readSettings).toBe(`{\n  "projectsDir": ${JSON.stringify(folder)}\n}`);
    expect(readFileSync(backupPath(), 'utf8')).toBe(content);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a projects folder that cannot be read is said so, not shown as empty', async () => {
    const missing = path.join(homedir(), `qwl-e2e-missing-${process.pid}-${Date.now()}`);
    resetSettings(JSON.stringify({ projectsDir: missing }, null, 2));
    const { page } = await open('/');
    const alert = page.locator('.projects-view [role="alert"]');
    await expect.poll(() => alert.count()).toBe(1);
    expect(await alert.innerText()).toContain('Your projects folder could not be read.');
    expect(await alert.innerText()).toContain(missing);
    expect(await page.locator('.empty').count()).toBe(0);
    await screenshot(page, 'home-unreadable-folder');
    await page.close();
  });

  it.each(['..%2Fescape.qwl', '..%2F..%2Fescape.qwl', 'sub%2Fescape.qwl'])(
    'the address /project/%s opens no file and makes none outside the projects folder',
    async (name) => {
      const folder = newFolder(`inner-${name.length}/novels`);
      resetSettings(JSON.stringify({ projectsDir: folder }, null, 2));
      // The host answers no such address itself; a link inside the
      // application reaches the project layout through the client router.
      const { page, errors } = await open('/');
      await expect.poll(() => page.locator('.projects-view').count()).toBe(1);
      await page.evaluate((href) => {
        const link = document.createElement('a');
        link.href = href;
        link.textContent = 'crafted';
        document.body.appendChild(link);
        link.click();
      }, `/project/${name}`);
      const error = page.locator('.open-error');
      await expect.poll(() => error.count()).toBe(1);
      expect(await error.innerText()).toBe(
        `This manuscript could not be opened: "${decodeURIComponent(name)}" is not the name of a file in your projects folder.`
      );
      for (const outside of [path.dirname(folder), path.dirname(path.dirname(folder))])
        expect(existsSync(path.join(outside, 'escape.qwl'))).toBe(false);
      expect(existsSync(path.join(folder, decodeURIComponent(name)))).toBe(false);
      expect(errors).toEqual([]);
      await page.close();
    }
  );

  it('a save that fails is shown as an error toast', async () => {
    // A folder where the file should be: it reads as no settings, and every write fails.
    resetSettings(null);
    mkdirSync(settingsPath());
    const folder = newFolder('never-saved');
    const { page } = await open('/');
    await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    await hostPost('/__test/dialog-answers', [folder]);
    await page.getByRole('button', { name: 'Choose Folder' }).click();
    const toast = page.locator('.toast-item.toast-error');
    await expect.poll(() => toast.count()).toBe(1);
    expect(await toast.innerText()).toMatch(/^Your settings could not be saved: /);
    // Nothing pretends the folder was stored.
    expect(await page.locator('.setup-card h1').textContent()).toBe('Quirewell');
    await screenshot(page, 'home-save-failed');
    await page.close();
    rmSync(settingsPath(), { recursive: true, force: true });
  });
});

describe('after a restart', () => {
  it('a projects folder outside the home folder, chosen once, is listed again', async () => {
    const dataDir = path.join(scratch, 'kept-data');
    const folder = newFolder('outside-home');
    writeFileSync(path.join(folder, 'kept.qwl'), '');
    let first: Server | null = await startServer({ dataDir });
    let second: Server | null = null;
    try {
      const ctx = await openContext(browser, first);
      const page = await ctx.newPage();
      await page.goto(first.origin + '/');
      await expect.poll(() => page.locator('.setup-card h1').textContent()).toBe('Quirewell');
      await fetch(first.origin + '/__test/dialog-answers', {
        method: 'POST',
        headers: { 'X-Qwl-Token': first.token },
        body: JSON.stringify([folder])
      });
      await page.getByRole('button', { name: 'Choose Folder' }).click();
      await expect.poll(() => page.locator('.project-list .title').allTextContents()).toEqual(['kept']);
      await ctx.close();
      await first.stop();
      first = null;

      second = await startServer({ dataDir });
      const ctx2 = await openContext(browser, second);
      const again = await ctx2.newPage();
      await again.goto(second.origin + '/');
      await expect.poll(() => again.locator('.project-list .title').allTextContents()).toEqual(['kept']);
      expect(await again.locator('.projects-view [role="alert"]').count()).toBe(0);
      await ctx2.close();
    } finally {
      await first?.stop();
      await second?.stop();
    }
  });
});
