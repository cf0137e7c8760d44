// The editor's layout with a long chapter at several window sizes, and the
// look of its buttons: the status bar keeps its natural height, the writing
// column keeps its width while the side panels give way, no word of the
// text is broken over two lines, nothing leaves a narrow window, and no
// button on the editor and its dialogs shows the browser's raised default.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, openProjectPage, pageIpc, poll, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let page: Page;
let errors: string[];


// About 4,000 words in paragraphs of 60 to 120 words, with a few long words.
function manuscript(words: number): string {
  const vocab =
    'the of and to a in was he that it his her you as had with for she not at but be my on have him is said me which by so this all from they no were if would or when what there been one could very an who them do we now more out up about into its than some time only down over before any little made our like other then upon see man extraordinarily understandable'.split(
      ' '
    );
  let seed = 11;
  const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
  const paras: string[] = [];
  let count = 0;
  while (count < words) {
    const n = Math.min(60 + rand(60), words - count);
    const out: string[] = [];
    for (let i = 0; i < n; i++) out.push(vocab[rand(vocab.length)] + (rand(12) === 0 ? '.' : ''));
    paras.push(`<p>${out.join(' ')}</p>`);
    count += n;
  }
  return paras.join('');
}

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  projects = mkdtempSync(path.join(tmpdir(), 'qwl-layout-'));
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
  ({ page, errors } = await openProjectPage(context, server, 'layout.qwl'));
  await page.getByRole('button', { name: 'Add chapter' }).click();
  await page.locator('.chapter-prose').click();
  await page.evaluate((html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    document.querySelector('.chapter-prose')!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, manuscript(4000));
  for (let i = 0; i < 100 && (await page.locator('.status-bar .words').textContent()) !== '4,000 words'; i++) await page.waitForTimeout(150);
}, 60_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
});

interface Measure {
  barHeight: number;
  barNatural: number;
  barOverflows: boolean;
  column: number;
  brokenWords: string[];
  outside: string[];
}

// What the page shows at the current size: the status bar against a copy of
// itself laid out freely at the same width, the text column's width, the
// words of the first paragraphs in view that take more than one line box,
// and the visible controls that reach past the window's right edge.
function measure(p: Page): Promise<Measure> {
  return p.evaluate(() => {
    const bar = document.querySelector<HTMLElement>('.status-bar')!;
    const rect = bar.getBoundingClientRect();
    const copy = bar.cloneNode(true) as HTMLElement;
    Object.assign(copy.style, { position: 'absolute', left: '0', top: '0', width: `${rect.width}px`, visibility: 'hidden' });
    document.body.appendChild(copy);
    const barNatural = copy.getBoundingClientRect().height;
    copy.remove();
    const prose = document.querySelector<HTMLElement>('.chapter-prose')!;
    const style = getComputedStyle(prose);
    const column = prose.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const brokenWords: string[] = [];
    const paragraphs = [...prose.querySelectorAll('p')].slice(0, 4);
    for (const para of paragraphs) {
      const walker = document.createTreeWalker(para, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent ?? '';
        for (const m of text.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index!);
          range.setEnd(node, m.index! + m[0].length);
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (lines.size > 1) brokenWords.push(m[0]);
        }
      }
    }
    const outside: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('button, select, .status-bar > span, .editor-toolbar')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || getComputedStyle(el).visibility === 'hidden') continue;
      if (r.right > window.innerWidth + 0.5 || r.left < -0.5) outside.push(el.getAttribute('aria-label') ?? el.className);
    }
    return { barHeight: rect.height, barNatural, barOverflows: bar.scrollHeight > bar.clientHeight + 0.5, column, brokenWords, outside };
  });
}

describe('editor layout', () => {
  it.each([
    // [width, height, least text column in px]
    [1280, 800, 520],
    [1024, 700, 520],
    [800, 600, 480],
    [400, 700, 300]
  ])('at %d×%d: the status bar is whole, the column at least %d px wide, no word broken, nothing outside', async (width, height, least) => {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(300);
    const m = await measure(page);
    await screenshot(page, `layout-editor-${width}x${height}`);
    expect(Math.abs(m.barHeight - m.barNatural), `status bar ${m.barHeight} against ${m.barNatural}`).toBeLessThan(0.5);
    expect(m.barOverflows).toBe(false);
    expect(m.column).toBeGreaterThanOrEqual(least);
    expect(m.brokenWords).toEqual([]);
    expect(m.outside).toEqual([]);
  });

  it('in a 400 px window the chapter list and the side panel come out on request, within the window', async () => {
    await page.setViewportSize({ width: 400, height: 700 });
    expect(await page.locator('.chapter-list').isVisible()).toBe(false);
    await page.getByRole('button', { name: 'Chapters', exact: true }).click();
    await poll(() => page.locator('.chapter-list').isVisible()).toBe(true);
    const list = await page.locator('.chapter-list').boundingBox();
    expect(list!.x + list!.width).toBeLessThanOrEqual(400);
    await screenshot(page, 'layout-editor-400-chapters');
    // A click beside the open list closes it.
    await page.mouse.click(390, 400);
    await poll(() => page.locator('.chapter-list').isVisible()).toBe(false);
    await page.getByRole('button', { name: 'Side panel', exact: true }).click();
    await poll(() => page.locator('.side-panel').isVisible()).toBe(true);
    const panel = await page.locator('.side-panel').boundingBox();
    expect(panel!.x).toBeGreaterThanOrEqual(0);
    expect(panel!.x + panel!.width).toBeLessThanOrEqual(400);
    await screenshot(page, 'layout-editor-400-panel');
    await page.keyboard.press('Escape');
    await poll(() => page.locator('.side-panel').isVisible()).toBe(false);
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(errors).toEqual([]);
  }, 60_000);
});

/** Visible buttons whose border is the browser's raised default. */
function raisedButtons(p: Page, scope: string): Promise<string[]> {
  return p.evaluate((sel) => {
    const out: string[] = [];
    for (const b of document.querySelectorAll<HTMLButtonElement>(`${sel} button`)) {
      if (b.getBoundingClientRect().width === 0) continue;
      const s = getComputedStyle(b);
      if ([s.borderTopStyle, s.borderRightStyle, s.borderBottomStyle, s.borderLeftStyle].includes('outset')) {
        out.push((b.textContent ?? '').trim() || b.getAttribute('aria-label') || b.className);
      }
    }
    return out;
  }, scope);
}

describe('buttons', () => {
  it('no button of the editor, its notes, versions, trash and chapter settings shows a raised border', async () => {
    await page.setViewportSize({ width: 1280, height: 800 });
    expect(await raisedButtons(page, '.editor-page')).toEqual([]);

    // A note on selected text: its Delete and Update highlight buttons.
    await page.locator('.chapter-prose p').first().dblclick();
    await page.locator('.chapter-prose p').first().click({ button: 'right' });
    await page.getByText('Add a Chapter Note').click();
    await poll(() => page.locator('.side-panel button[title="Delete note"]').count()).toBe(1);
    await page.locator('.chapter-prose p').first().dblclick();
    await poll(() => page.getByRole('button', { name: 'Update highlight' }).count()).toBe(1);
    expect(await raisedButtons(page, '.side-panel')).toEqual([]);

    await page.getByRole('button', { name: 'Chapter versions' }).first().click();
    await poll(() => page.getByRole('button', { name: 'Create a new version' }).count()).toBe(1);
    await page.getByRole('button', { name: 'Create a new version' }).click();
    await poll(() => page.getByRole('button', { name: 'Make live' }).count()).toBeGreaterThan(0);
    expect(await raisedButtons(page, 'body')).toEqual([]);
    await screenshot(page, 'layout-versions');
    await page.getByRole('button', { name: 'Done' }).click();

    await page.getByRole('button', { name: 'Chapter settings' }).first().click();
    await poll(() => page.getByRole('button', { name: 'Cancel' }).count()).toBe(1);
    expect(await raisedButtons(page, 'body')).toEqual([]);
    await page.getByRole('button', { name: 'Cancel' }).click();

    const spare = await pageIpc<number>(page, 'add_chapter', { title: 'Spare' });
    await pageIpc(page, 'delete_chapter', { id: spare });
    await page.getByRole('button', { name: 'Show deleted chapters' }).click();
    await poll(() => page.getByRole('button', { name: 'Restore' }).count()).toBe(1);
    expect(await raisedButtons(page, 'body')).toEqual([]);
    await screenshot(page, 'layout-trash');
    await page.keyboard.press('Escape');
    expect(errors).toEqual([]);
  });
});
