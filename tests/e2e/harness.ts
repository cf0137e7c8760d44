// Starts `quirewell-cli serve` on a temporary data folder and Debian's
// Chromium through playwright-core (no browser download), and keeps
// screenshots under the build folder.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from 'vitest';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Locator, type Page } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));

/**
 * Polls until the check passes, within the suite's poll time (vitest.config):
 * long enough for a page's save through the real host on a busy two-core
 * machine.
 */
export function poll<T>(fn: () => T | Promise<T>) {
  return expect.poll(fn);
}

/** A point of the page, in CSS pixels. */
export interface Point {
  x: number;
  y: number;
}

/**
 * A mouse drag as a writer makes it: press, a short start, a slow way to the
 * target, a pause, a nudge, a pause, release. The drag libraries read the
 * pointer on timers, so a drag that arrives and lets go at once can be
 * released before the page has seen where it is, on a busy machine above all.
 */
export async function dragMouse(page: Page, from: Point, to: Point): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 6, from.y + 6, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 25 });
  await page.waitForTimeout(250);
  await page.mouse.move(to.x + 1, to.y + 1, { steps: 2 });
  await page.waitForTimeout(250);
  await page.mouse.up();
}

/** The centre of an element on the page. */
export async function centreOf(locator: Locator): Promise<Point> {
  const box = (await locator.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The CMake build folder: $QWL_BUILD_DIR, else build/ of this checkout. */
export function buildDir(): string {
  return process.env.QWL_BUILD_DIR ?? path.resolve(here, '../../build');
}

export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run'
];

export interface Server {
  url: string; // "http://127.0.0.1:PORT/"
  origin: string;
  token: string;
  dataDir: string;
  stop(): Promise<void>;
}

/**
 * Starts the host on a fresh data folder, or on `options.dataDir` (kept when
 * the host stops, so a test can start the host again on the same data).
 * `options.cli` runs another copy of the program (an installed tree) and
 * `options.args` are further arguments of `serve`.
 */
export async function startServer(
  options: { dataDir?: string; env?: Record<string, string>; cli?: string; args?: string[] } = {}
): Promise<Server> {
  const dir = mkdtempSync(path.join(tmpdir(), 'qwl-e2e-'));
  const dataDir = options.dataDir ?? path.join(dir, 'data');
  const tokenFile = path.join(dir, 'token');
  const cli = options.cli ?? path.join(buildDir(), 'bin', 'quirewell-cli');
  const serveArgs = ['--data-dir', dataDir, 'serve', '--port', '0', '--token-file', tokenFile, ...(options.args ?? [])];
  const child: ChildProcess = spawn(cli, serveArgs, {
    stdio: ['ignore', 'pipe', 'inherit'],
    env: { ...process.env, ...options.env }
  });
  const url = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('quirewell-cli serve did not announce its address')), 15_000);
    child.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, nl));
      }
    });
    child.on('exit', (code) => reject(new Error(`quirewell-cli serve exited with ${code}`)));
  });
  const token = readFileSync(tokenFile, 'utf8').trim();
  return {
    url,
    origin: url.replace(/\/$/, ''),
    token,
    dataDir,
    async stop() {
      if (child.exitCode === null) {
        const done = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await done;
      }
      rmSync(dir, { recursive: true, force: true });
    }
  };
}

export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
}

/** A fresh browser context that holds the host's token as its cookie. */
export async function openContext(browser: Browser, server: Server, options: BrowserContextOptions = {}): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...options });
  await context.addCookies([{ name: 'qwl_token', value: server.token, url: server.url, httpOnly: true, sameSite: 'Strict' }]);
  return context;
}

/**
 * Keeps every toast the context's pages show, with its type, from the moment
 * it appears: a toast leaves after a few seconds, which a busy machine can
 * outlast before a poll reads the page. `toastsShown` reads them back.
 */
export async function recordToasts(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const shown: { type: string; text: string }[] = [];
    (window as unknown as { qwlToastsShown: typeof shown }).qwlToastsShown = shown;
    const seen = new WeakSet<Element>();
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('.toast-item')) {
        if (seen.has(el)) continue;
        const text = el.querySelector('.toast-message')?.textContent ?? '';
        if (!text) continue;
        seen.add(el);
        const type = [...el.classList].find((c) => c.startsWith('toast-') && c !== 'toast-item')?.slice('toast-'.length) ?? '';
        shown.push({ type, text });
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
}

/** The texts of the toasts of one type a page has shown since it loaded (see recordToasts). */
export function toastsShown(page: Page, type: string): Promise<string[]> {
  return page.evaluate(
    (t) =>
      ((window as unknown as { qwlToastsShown?: { type: string; text: string }[] }).qwlToastsShown ?? [])
        .filter((x) => x.type === t)
        .map((x) => x.text),
    type
  );
}

/** Picks a theme in the home page's Themes view, as a writer does, and waits until it is stored. */
export async function chooseTheme(context: BrowserContext, server: Server, id: string): Promise<void> {
  const home = await context.newPage();
  await home.goto(server.origin + '/');
  await home.getByRole('button', { name: 'Themes' }).click();
  await expect.poll(() => home.locator('#theme-template').isEnabled(), { timeout: 10_000 }).toBe(true);
  await home.locator('#theme-template').selectOption(id);
  const stored = () => JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8')).themePreset;
  await expect.poll(stored, { timeout: 10_000 }).toBe(id);
  await home.close();
}

export async function screenshot(page: Page, name: string): Promise<string> {
  const dir = path.join(buildDir(), 'e2e-screenshots');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  await page.screenshot({ path: file });
  return file;
}

/** The projects folder that the host's settings file names now. */
export function projectsFolder(server: Server): string {
  const settings = JSON.parse(readFileSync(path.join(server.dataDir, 'settings.json'), 'utf8'));
  if (typeof settings.projectsDir !== 'string') throw new Error('no projects folder in settings.json');
  return settings.projectsDir;
}

/**
 * Makes an empty project file `name` in the projects folder, on purpose and
 * outside the host, as the create dialog would (a page address opens only
 * files that exist). An existing file is left alone.
 */
export function ensureProjectFile(server: Server, name: string): string {
  const file = path.join(projectsFolder(server), name);
  if (!existsSync(file)) {
    const scratch = mkdtempSync(path.join(tmpdir(), 'qwl-create-'));
    try {
      execFileSync(path.join(buildDir(), 'bin', 'quirewell-cli'), ['--data-dir', scratch, 'call', 'open_project', JSON.stringify({ filepath: file })], {
        stdio: 'ignore'
      });
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  }
  return file;
}

/**
 * A new page on a project's editor, with the page errors it raises collected;
 * the project file is made first when there is none.
 */
export async function openProjectPage(
  context: BrowserContext,
  server: Server,
  name: string
): Promise<{ page: Page; errors: string[]; consoleLog: string[] }> {
  ensureProjectFile(server, name);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // What the page reported itself, to show with a failed check.
  const consoleLog: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') consoleLog.push(`${m.type()}: ${m.text()}`);
  });
  await page.goto(`${server.origin}/project/${encodeURIComponent(name)}`);
  await page.locator('.chapter-list').waitFor();
  return { page, errors, consoleLog };
}

/** Calls a command from inside the page, as the front end does. */
export function pageIpc<T = unknown>(page: Page, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return page.evaluate(
    async ([name, body]) => {
      const host = window.__QWL_HOST__!;
      const r = await fetch(`${host.ipcBase}/__ipc/${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qwl-Token': host.token!, 'X-Qwl-Window': host.label },
        body: JSON.stringify(body)
      });
      const value = await r.json();
      if (!r.ok) throw new Error(String(value));
      return value;
    },
    [command, args] as const
  ) as Promise<T>;
}

/**
 * The stored chapter's plain text, read by `quirewell-cli doc text` from its
 * bytes (written for the reader to a passing file in `scratchDir`).
 */
export async function storedChapterText(page: Page, chapterId: number, scratchDir: string): Promise<string> {
  const chapter = await pageIpc<{ content: number[] }>(page, 'get_chapter', { id: chapterId });
  const file = path.join(scratchDir, `chapter-${chapterId}-${Date.now()}.ydoc`);
  writeFileSync(file, Buffer.from(chapter.content));
  try {
    return execFileSync(path.join(buildDir(), 'bin', 'quirewell-cli'), ['doc', 'text', file], { encoding: 'utf8' }).replace(/\n$/, '');
  } finally {
    rmSync(file, { force: true });
  }
}

// A fresh projects folder, named in the server's settings file as if the
// writer had chosen it; the caller removes it when done.
export function settleProjectsFolder(server: Server, prefix: string): string {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: folder }, null, 2));
  return folder;
}

/** Answers the home page's folder dialog with `folder` and picks it through the set-up screen. */
export async function chooseProjectsFolder(home: Page, server: Server, folder: string): Promise<void> {
  await home.goto(server.origin + '/');
  await home.locator('.setup-card h1').waitFor();
  await fetch(server.origin + '/__test/dialog-answers', {
    method: 'POST',
    headers: { 'X-Qwl-Token': server.token },
    body: JSON.stringify([folder])
  });
  await home.getByRole('button', { name: 'Choose Folder' }).click();
}
