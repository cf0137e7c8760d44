// The project's export menu end to end: each entry asks where to save, the
// file lands there with the chapter's text, and a cancelled dialog writes
// nothing and says nothing.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let out: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = settleProjectsFolder(server, 'qwl-export-');
  out = mkdtempSync(path.join(tmpdir(), 'qwl-export-out-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, out]) if (dir) rmSync(dir, { recursive: true, force: true });
});


const host = (route: string, init: RequestInit = {}) =>
  fetch(server.origin + route, { ...init, headers: { 'X-Qwl-Token': server.token } }).then((r) => r.json());

async function answerDialogs(answers: (string | null)[]) {
  await host('/__test/dialog-answers', { method: 'POST', body: JSON.stringify(answers) });
}

async function lastAsked(): Promise<Record<string, unknown>> {
  const { asked } = (await host('/__test/dialog-answers')) as { asked: Record<string, unknown>[] };
  return asked[asked.length - 1];
}

async function choose(page: Page, entry: string) {
  await page.locator('.project-nav').getByRole('button', { name: 'Export' }).click();
  await page.getByRole('menuitem', { name: entry }).click();
}

const successToast = (page: Page) => page.locator('.toast-item.toast-success .toast-message').allTextContents();

describe('export menu', () => {
  it('writes Word, HTML, text and an A4 PDF of the chapters, and nothing when cancelled', async () => {
    const { page, errors } = await openProjectPage(context, server, 'Storm.qwl');
    await page.getByRole('button', { name: 'Add chapter' }).click();
    await poll(() => page.locator('.chapter-list .row').count()).toBe(1);
    await page.locator('.chapter-prose').click();
    // exported at once: the words still waiting for the autosave go too
    await page.keyboard.type('Rain & wind at the <harbour>.');

    const docx = path.join(out, 'Storm.docx');
    await answerDialogs([docx]);
    await choose(page, 'Word (.docx)');
    await poll(() => successToast(page)).toContain('Exported to Storm.docx');
    expect(await lastAsked()).toMatchObject({
      kind: 'save',
      title: 'Export as DOCX',
      defaultPath: 'Storm.docx',
      filters: [{ name: 'Word Document', extensions: ['docx'] }]
    });
    const body = execFileSync('python3', ['-c', 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())', docx], {
      encoding: 'utf8'
    });
    expect(body).toContain('Rain &amp; wind at the &lt;harbour&gt;.');

    const html = path.join(out, 'Storm.html');
    await answerDialogs([html]);
    await choose(page, 'HTML (.html)');
    await poll(() => existsSync(html)).toBe(true);
    expect(readFileSync(html, 'utf8')).toMatch(/<title>Storm<\/title>[\s\S]*<h1>[^<]+<\/h1>\n<p>Rain &amp; wind at the &lt;harbour&gt;\.<\/p>/);

    const txt = path.join(out, 'Storm.txt');
    await answerDialogs([txt]);
    await choose(page, 'Plain Text (.txt)');
    await poll(() => existsSync(txt)).toBe(true);
    expect(readFileSync(txt, 'utf8')).toMatch(/^.+\n=+\n\nRain & wind at the <harbour>\.\n\n\n$/);

    const pdf = path.join(out, 'Storm.pdf');
    await answerDialogs([pdf]);
    await choose(page, 'PDF — A4');
    await poll(() => successToast(page)).toContain('Exported to Storm.pdf');
    expect(await lastAsked()).toMatchObject({ title: 'Export as PDF (A4)', defaultPath: 'Storm.pdf', filters: [{ name: 'PDF Document', extensions: ['pdf'] }] });
    expect(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })).toMatch(/Page size:\s+595\.276 x 841\.89 pts/);
    await screenshot(page, 'export-menu');

    // a cancelled dialog: no error, no file
    const files = readdirSync(out).sort();
    await answerDialogs([null]);
    await choose(page, 'PDF — Book (5"×8")');
    await poll(async () => (await lastAsked()).title).toBe('Export as PDF (Book 5×8)');
    await poll(() => page.locator('.project-nav').getByRole('button', { name: 'Export' }).isEnabled()).toBe(true);
    expect(await page.locator('.toast-item.toast-error').count()).toBe(0);
    expect(readdirSync(out).sort()).toEqual(files);
    expect(errors).toEqual([]);
    await page.close();
  }, 90_000);
});
