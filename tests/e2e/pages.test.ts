// The real front end in Chromium against `quirewell-cli serve`: pages render,
// unknown paths show the error page, the page's host descriptor lets it call
// the back end, and window events reach it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { ensureProjectFile, launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
});

async function open(path: string): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url.replace(/\/$/, '') + path);
  return { page, errors };
}

describe('pages', () => {
  it('/ renders the home page, which asks for a projects folder on a first start', async () => {
    const { page, errors } = await open('/');
    await expect.poll(() => page.locator('.home-shell h1').textContent()).toBe('Quirewell');
    expect(await page.getByRole('button', { name: 'Choose Folder' }).count()).toBe(1);
    expect(await page.title()).toBe('Quirewell');
    expect(errors).toEqual([]);
    await page.close();
  });

  it.each(['/project/x/nope', '/no-such-page', '/pacing/extra', '/project'])('%s shows the error page with 404 Not Found', async (address) => {
    const { page } = await open(address);
    await expect.poll(() => page.locator('h1').textContent()).toBe('404');
    expect(await page.locator('main p').textContent()).toBe('Not Found');
    if (address === '/project/x/nope') await screenshot(page, 'not-found');
    await page.close();
  });

  it('a page whose code cannot be loaded shows the error page with 500 Internal Error and the error on the console', async () => {
    const page = await context.newPage();
    const logged: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') logged.push(m.text());
    });
    // Nodes 0 and 1 are the root layout and the error page; every page's own code is cut off.
    await page.route(/\/_app\/immutable\/nodes\/([2-9]|\d\d+)\.[^/]*\.js$/, (route) => route.abort());
    await page.goto(server.origin + '/chapters');
    await expect.poll(() => page.locator('h1').textContent()).toBe('500');
    expect(await page.locator('main p').textContent()).toBe('Internal Error');
    expect(logged.some((text) => text.startsWith('[frame] 500 Internal Error'))).toBe(true);
    await page.close();
  });

  it("the project's own page is the editor", async () => {
    // The project pages need a projects folder to open their project in.
    const projects = mkdtempSync(path.join(tmpdir(), 'qwl-pages-'));
    mkdirSync(server.dataDir, { recursive: true });
    writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects }, null, 2));
    ensureProjectFile(server, 'my novel.qwl');
    const page = await context.newPage();
    await page.goto(server.origin + '/project/my%20novel.qwl');
    await expect.poll(() => page.locator('.chapter-list').count()).toBe(1);
    await page.close();
    rmSync(path.join(server.dataDir, 'settings.json'));
    rmSync(projects, { recursive: true, force: true });
  });
});

describe('host', () => {
  it('the page calls commands with the token from its host descriptor', async () => {
    const { page } = await open('/');
    const result = await page.evaluate(async () => {
      const host = window.__QWL_HOST__!;
      const call = async (name: string, headers: Record<string, string>) => {
        const r = await fetch(`${host.ipcBase}/__ipc/${name}`, { method: 'POST', headers, body: '{}' });
        return [r.status, await r.json()];
      };
      return {
        label: host.label,
        ok: await call('ensure_app_data_dir', { 'X-Qwl-Token': host.token!, 'Content-Type': 'application/json' }),
        missing: await call('nope', { 'X-Qwl-Token': host.token! }),
        // The cookie alone is not enough for a command.
        cookieOnly: await call('ensure_app_data_dir', {})
      };
    });
    expect(result.label).toBe('main');
    expect(result.ok).toEqual([200, server.dataDir]);
    expect(result.missing[1]).toBe('Command nope not found');
    expect(result.cookieOnly[0]).toBe(403);
    await page.close();
  });

  it('a secondary window page gets its own label and its window events', async () => {
    const { page } = await open('/pacing?qwl_window=pacing-1700000000000');
    const label = await page.evaluate(() => window.__QWL_HOST__!.label);
    expect(label).toBe('pacing-1700000000000');
    await page.evaluate(() => {
      const w = window as unknown as { received: unknown[] };
      w.received = [];
      const source = new EventSource(window.__QWL_HOST__!.eventsUrl!);
      source.addEventListener('library-changed', (e) => w.received.push(JSON.parse((e as MessageEvent).data)));
      return new Promise((resolve) => source.addEventListener('open', resolve));
    });
    const emitted = await fetch(server.url + '__host/emit', {
      method: 'POST',
      headers: { 'X-Qwl-Token': server.token },
      // Sent to this window alone: pages of earlier tests may still hold streams open.
      body: JSON.stringify({ event: 'library-changed', payload: { id: 'user:4' }, target: 'pacing-1700000000000' })
    });
    expect(await emitted.text()).toBe('1');
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { received: unknown[] }).received))
      .toEqual([{ id: 'user:4' }]);
    await page.close();
  });

  it('a page of another origin cannot reach the host', async () => {
    const page = await context.newPage();
    await page.goto('about:blank');
    const outcome = await page.evaluate(
      async ([url, token]) => {
        try {
          const r = await fetch(url + '__ipc/ensure_app_data_dir', { method: 'POST', headers: { 'X-Qwl-Token': token }, body: '{}' });
          return `status ${r.status}`;
        } catch {
          return 'refused';
        }
      },
      [server.url, server.token]
    );
    expect(outcome).toBe('refused');
    await page.close();
  });
});
