// The Flow Charts page in Chromium against `quirewell-cli serve`: cards and
// lines drawn with the mouse on a flow chart (label, bend, Backspace, photo)
// and read back with get_flowchart; a save made just before leaving the page
// or the view; characters dragged onto a family tree and connected, a refused
// connection, a family line deleted; and a stored description that tries to
// run script.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';

import { ensureProjectFile, launchBrowser, openContext, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server, { viewport: { width: 1400, height: 900 } });
  projects = settleProjectsFolder(server, 'qwl-flowcharts-');
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-flowcharts-files-'));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (projects) rmSync(projects, { recursive: true, force: true });
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});


// A 1 × 1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

interface Doc {
  nodes: { id: string; type?: string; position: { x: number; y: number }; data: Record<string, unknown> }[];
  edges: { id: string; source: string; target: string; sourceHandle?: string; targetHandle?: string; data?: Record<string, unknown> }[];
  viewport: { x: number; y: number; zoom: number };
}

async function openPage(name: string): Promise<{ page: Page; errors: string[] }> {
  ensureProjectFile(server, name);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.origin}/project/${encodeURIComponent(name)}/flowcharts`);
  await page.locator('.flowcharts .switch').waitFor();
  return { page, errors };
}

const storedChart = async (page: Page, id: number) => JSON.parse((await pageIpc<{ data: string }>(page, 'get_flowchart', { id })).data) as Doc;
const storedTree = async (page: Page, id: number) => JSON.parse((await pageIpc<{ data: string }>(page, 'get_family_tree', { id })).data) as Doc;
const node = (page: Page, index: number) => page.locator('.svelte-flow__node').nth(index);
const handle = (card: Locator, side: string) => card.locator(`.svelte-flow__handle[data-handleid="${side}"]`);
const toasts = (page: Page) => page.locator('.toast-item .toast-message').allTextContents();

/** A mouse drag from the middle of one element to the middle of another (or a point). */
async function drag(page: Page, from: Locator, to: Locator | { x: number; y: number }) {
  const a = (await from.boundingBox())!;
  let b: { x: number; y: number };
  if ('boundingBox' in to) {
    const box = (await to.boundingBox())!;
    b = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  } else b = to;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 5, a.y + a.height / 2 + 5, { steps: 2 });
  await page.mouse.move(b.x, b.y, { steps: 12 });
  await page.mouse.up();
}

/** Clicks the first line of the canvas at a quarter of its length (clear of its label). */
async function clickLine(page: Page, button: 'left' | 'right' = 'left') {
  const at = await page.evaluate(() => {
    const path = document.querySelector<SVGPathElement>('.svelte-flow__edge path.svelte-flow__edge-path')!;
    const p = path.getPointAtLength(path.getTotalLength() * 0.25);
    const m = path.getScreenCTM()!;
    return { x: p.x * m.a + p.y * m.c + m.e, y: p.x * m.b + p.y * m.d + m.f };
  });
  await page.mouse.click(at.x, at.y, { button });
}

async function showFreeform(page: Page) {
  await page.getByRole('tab', { name: 'Freeform' }).click();
}

describe('flow charts', () => {
  it('draws two cards and a line, labels, bends and unbends it, adds a photo, and stores it all', { timeout: 90_000 }, async () => {
    const { page, errors } = await openPage('charts.qwl');
    await showFreeform(page);
    await page.getByRole('button', { name: 'Create your first chart' }).click();
    await poll(() => page.locator('.picker').first().textContent()).toContain('Chart 1');
    const [{ id }] = await pageIpc<{ id: number }[]>(page, 'list_flowcharts');

    // Two cards, the first moved aside so the second does not cover it.
    await page.getByRole('button', { name: 'Add Card' }).click();
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(1);
    const pane = (await page.locator('.svelte-flow').boundingBox())!;
    await drag(page, node(page, 0).locator('.title'), { x: pane.x + 150, y: pane.y + 400 });
    await page.getByRole('button', { name: 'Add Card' }).click();
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(2);

    // A line from the first card's right side to the second card's left side.
    await drag(page, handle(node(page, 0), 'right'), handle(node(page, 1), 'left'));
    await poll(() => page.locator('.svelte-flow__edge').count()).toBe(1);

    // Right-click labels it.
    await clickLine(page, 'right');
    await page.getByPlaceholder('Type a label...').fill('  leads to  ');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await poll(() => page.locator('.line-label').textContent()).toBe('leads to');
    await poll(async () => (await storedChart(page, id)).edges[0]?.data?.label).toBe('leads to');

    // Selected, it shows a bend handle; dragging it makes a bend point.
    await clickLine(page);
    const bend = page.getByRole('button', { name: 'Bend connection here' });
    await bend.waitFor();
    const b = (await bend.boundingBox())!;
    await page.mouse.move(b.x + 6, b.y + 6);
    await page.mouse.down();
    await page.mouse.move(b.x + 6, b.y + 126, { steps: 8 });
    await page.mouse.up();
    await poll(async () => ((await storedChart(page, id)).edges[0]?.data?.waypoints as unknown[] | undefined)?.length).toBe(1);
    await poll(() => page.getByRole('button', { name: 'Move waypoint' }).count()).toBe(1);
    await screenshot(page, 'flowcharts-freeform');

    // Backspace takes the bend point first, and the line only the second time.
    await page.keyboard.press('Backspace');
    await poll(() => page.getByRole('button', { name: 'Move waypoint' }).count()).toBe(0);
    expect(await page.locator('.svelte-flow__edge').count()).toBe(1);
    await poll(async () => ((await storedChart(page, id)).edges[0]?.data?.waypoints as unknown[] | undefined)?.length).toBe(0);
    await clickLine(page);
    await page.keyboard.press('Backspace');
    await poll(() => page.locator('.svelte-flow__edge').count()).toBe(0);
    await poll(async () => (await storedChart(page, id)).edges.length).toBe(0);

    // A photo through the card editor.
    await node(page, 0).hover();
    await node(page, 0).getByRole('button', { name: 'Edit node' }).click();
    await page.getByPlaceholder('Untitled').fill('Opening');
    await page.locator('[data-testid="card-photo-input"]').setInputFiles({ name: 'dot.png', mimeType: 'image/png', buffer: PNG });
    await poll(() => page.locator('.photos .tile img').count()).toBe(1);
    await page.getByRole('button', { name: 'Done' }).click();
    await poll(() => node(page, 0).locator('.stack img').count()).toBe(1);
    await poll(async () => (await storedChart(page, id)).nodes.some((n) => n.data.label === 'Opening' && Array.isArray(n.data.images))).toBe(true);
    const stored = await storedChart(page, id);
    const opening = stored.nodes.find((n) => n.data.label === 'Opening')!;
    expect(opening.type).toBe('rect');
    expect(opening.id).toMatch(/^n_[0-9a-z]+$/);
    expect((opening.data.images as number[]).length).toBe(1);
    expect(stored.nodes).toHaveLength(2);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('stores an edit made just before switching the view or leaving the page', async () => {
    ensureProjectFile(server, 'leaving.qwl');
    const page = await context.newPage();
    await page.clock.install();
    await page.goto(`${server.origin}/project/leaving.qwl/flowcharts`);
    await showFreeform(page);
    await page.getByRole('button', { name: 'Create your first chart' }).click();
    await page.getByRole('button', { name: 'Add Card' }).waitFor();
    const [{ id }] = await pageIpc<{ id: number }[]>(page, 'list_flowcharts');

    // The page's clock stands still, so the 500 ms save timer never fires:
    // only the save sent when the view closes can store the card.
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.getByRole('button', { name: 'Add Card' }).click();
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(1);
    await page.getByRole('tab', { name: 'Family Tree' }).click();
    await poll(async () => (await storedChart(page, id)).nodes.length).toBe(1);

    // Leaving for another page of the project at once after an edit (the
    // clock runs again, as the page change needs it).
    await page.getByRole('tab', { name: 'Freeform' }).click();
    await page.getByRole('button', { name: 'Add Card' }).click();
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(2);
    await page.locator('.project-nav a', { hasText: 'Kanban' }).first().click();
    await page.clock.resume();
    await poll(async () => (await storedChart(page, id)).nodes.length).toBe(2);
    await page.close();
  });

  it('shows nothing of the chart before when another fails to load, and never saves it over that one', async () => {
    const { page } = await openPage('failing-load.qwl');
    const card = (label: string) => ({ id: 'n_1', type: 'rect', position: { x: 100, y: 100 }, data: { label } });
    const doc = (label: string) => JSON.stringify({ nodes: [card(label)], edges: [], viewport: { x: 0, y: 0, zoom: 1 } });
    const alpha = await pageIpc<number>(page, 'create_flowchart', { name: 'Alpha' });
    const beta = await pageIpc<number>(page, 'create_flowchart', { name: 'Beta' });
    await pageIpc(page, 'update_flowchart_data', { id: alpha, data: doc('From Alpha') });
    await pageIpc(page, 'update_flowchart_data', { id: beta, data: doc('From Beta') });
    await pageIpc(page, 'set_project_setting', { key: 'flowcharts_list_open', value: '1' });
    await page.reload();
    await showFreeform(page);
    const row = (name: string) => page.locator('.freeform .list [role="button"]', { hasText: name });
    await row('Alpha').click();
    await poll(() => page.locator('.svelte-flow__node').first().textContent()).toContain('From Alpha');
    await page.route('**/__ipc/get_flowchart', (route) =>
      route.request().postData()?.includes(`${beta}`)
        ? route.fulfill({ status: 500, contentType: 'application/json', body: '"disk I/O busy"' })
        : route.continue()
    );
    await row('Beta').click();
    await poll(() => page.locator('.toast-item .toast-message').allTextContents()).toContain('Failed to load chart');
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(0);
    await page.waitForTimeout(800);
    await page.unroute('**/__ipc/get_flowchart');
    expect(await pageIpc<{ data: string }>(page, 'get_flowchart', { id: beta })).toMatchObject({ data: doc('From Beta') });
    await page.close();
  });

  it('runs nothing from a stored description and shows it cleaned', async () => {
    const { page, errors } = await openPage('unsafe.qwl');
    const id = await pageIpc<number>(page, 'create_flowchart', { name: 'Stored' });
    const data = JSON.stringify({
      nodes: [
        {
          id: 'n_1',
          type: 'rect',
          position: { x: 100, y: 100 },
          data: { label: 'Trap', description: '<p>Hello <img src=x onerror="window.__ran=1"></p><script>window.__ran=2</script>', showDescription: true }
        }
      ],
      edges: [],
      viewport: { x: 0, y: 0, zoom: 1 }
    });
    await pageIpc(page, 'update_flowchart_data', { id, data });
    await page.reload();
    await showFreeform(page);
    await poll(() => node(page, 0).locator('.description').innerHTML()).toBe('<p>Hello </p>');
    await node(page, 0).hover();
    await node(page, 0).getByRole('button', { name: 'Edit node' }).click();
    await poll(() => page.locator('.ProseMirror').textContent()).toBe('Hello');
    expect(await page.locator('.ProseMirror img').count()).toBe(0);
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as unknown as { __ran?: number }).__ran)).toBeUndefined();
    expect(errors).toEqual([]);
    await page.close();
  });
});

describe('family trees', () => {
  it('places characters on the grid, connects them by the rules and deletes a family line whole', { timeout: 90_000 }, async () => {
    const { page, errors } = await openPage('family.qwl');
    for (const name of ['Ada', 'Ben', 'Cleo']) await pageIpc(page, 'create_entity', { name, entityType: 'character', description: '', color: '#2d6a5e' });
    await page.reload();
    await page.getByRole('button', { name: 'Create your first tree' }).click();
    await poll(() => page.locator('.picker').first().textContent()).toContain('Tree 1');
    const [{ id }] = await pageIpc<{ id: number }[]>(page, 'list_family_trees');
    await page.locator('.panel.left').getByRole('button', { name: 'Close' }).click();
    await page.getByTitle('Show characters').click();

    // Two parents side by side, the child a generation below.
    const places: [string, number, number][] = [
      ['Ada', 200, 150],
      ['Ben', 500, 150],
      ['Cleo', 350, 420]
    ];
    for (const [name, x, y] of places) {
      await page.locator('.character', { hasText: name }).dragTo(page.locator('.svelte-flow'), { targetPosition: { x, y } });
    }
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(3);
    await poll(async () => (await storedTree(page, id)).nodes.length).toBe(3);
    for (const n of (await storedTree(page, id)).nodes) {
      expect(n.position.x % 16).toBe(0);
      expect(n.position.y % 260).toBe(0);
    }
    const card = (name: string) => page.locator('.svelte-flow__node', { has: page.locator('.name', { hasText: name }) });
    await page.locator('.panel.right').getByRole('button', { name: 'Close' }).click();

    // Top to top is refused with its message.
    await card('Ada').hover();
    await drag(page, handle(card('Ada'), 'top'), handle(card('Cleo'), 'top'));
    await poll(() => toasts(page)).toContain('A card\u2019s top can only connect to a parent\u2019s bottom.');
    expect(await page.locator('.svelte-flow__edge').count()).toBe(0);

    // Parents to child, and the parents as spouses.
    for (const [from, side, to, other] of [
      ['Ada', 'bottom', 'Cleo', 'top'],
      ['Ben', 'bottom', 'Cleo', 'top'],
      ['Ada', 'right', 'Ben', 'left']
    ]) {
      await card(from).hover();
      await drag(page, handle(card(from), side), handle(card(to), other));
    }
    await poll(async () => (await storedTree(page, id)).edges.map((e) => e.data?.kind).sort()).toEqual(['parent', 'parent', 'spouse']);
    expect((await storedTree(page, id)).edges.every((e) => e.id.startsWith('te_'))).toBe(true);
    await screenshot(page, 'flowcharts-family-tree');

    // The family's child drop opens the relationship panel; deleting its line takes both parent lines.
    await page.getByRole('button', { name: 'Edit relationship for this child' }).first().click({ force: true });
    await page.getByRole('button', { name: 'Delete line' }).click();
    await poll(async () => (await storedTree(page, id)).edges.map((e) => e.data?.kind)).toEqual(['spouse']);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('opens a tree read-only, and leaves it stored as it was, when the characters cannot be read', async () => {
    const { page } = await openPage('no-characters.qwl');
    const id = await pageIpc<number>(page, 'create_family_tree', { name: 'Kept' });
    const kid = await pageIpc<number>(page, 'create_entity', { name: 'Kid', entityType: 'character', description: '', color: '#2d6a5e' });
    const data = JSON.stringify({
      nodes: [{ id: 'tn_1', type: 'character', position: { x: 0, y: 0 }, data: { characterId: kid } }],
      edges: [],
      viewport: { x: 10, y: 20, zoom: 1 }
    });
    await pageIpc(page, 'update_family_tree_data', { id, data });
    await page.route('**/__ipc/get_entities', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '"disk I/O busy"' }));
    await page.reload();
    await poll(() => toasts(page)).toContain("Couldn't load the characters, so this tree is shown read-only and is not saved.");
    await poll(() => page.locator('.svelte-flow__node').count()).toBe(1);
    // Panning would save a tree that can be edited; this one stays as stored.
    const pane = (await page.locator('.svelte-flow__pane').boundingBox())!;
    await drag(page, page.locator('.svelte-flow__pane'), { x: pane.x + pane.width / 2 + 120, y: pane.y + pane.height / 2 + 60 });
    await page.waitForTimeout(900);
    expect((await pageIpc<{ data: string }>(page, 'get_family_tree', { id })).data).toBe(data);
    await page.close();
  });
});
