// Every page reads in every theme: one project with content of every kind,
// and each route of the application (home and its views, the editor with its
// panels, tools with results and the chapter settings, the story bible,
// outline, boards, charts, time flow, palettes, stats, sprints, format, book
// settings, the analysis windows, the import window) opened once per theme
// and run through axe-core's colour-contrast rule, with 4.5:1 asked of all
// text, large text too. A theme is chosen as the settings file holds it, as
// a writer's choice is, and read by a fresh load of the home page; the pages
// of the main window are then reached as the application's own links reach
// them (the theme is applied once per window load, never live to a page
// already drawn), and each analysis window and the import window loads as a
// window of its own. Last, a settings file with an unknown theme and one
// whose theme lacks some colours: both still read.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { buildDir, launchBrowser, openContext, pageIpc, poll, screenshot, settleProjectsFolder, startServer, type Server } from './harness';
import { themePresets } from '../../frontend/src/lib/theme';

const here = path.dirname(fileURLToPath(import.meta.url));
const MAKE_MANUSCRIPT = path.resolve(here, '../../tools/oracles/make-manuscript');
const IMPORT_FIXTURE = path.resolve(here, '../fixtures/import/lo-three-chapters.docx');
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const PROJECT = 'Harbour.qwl';
/** What every text must reach against what is behind it. */
const MIN_CONTRAST = 4.5;
const MANUSCRIPT = `# The Quay
"Come here," Mara said softly. The lantern swung over the harbour wall and Mara watched it from the steps.
"Are they coming back?" he whispered quietly. The lantern dimmed over the harbour.
The tide came in over the stones. The tide came in over the stones.

# The Light
The lantern burned again over the water. Mara watched the lantern from the harbour steps.
"We wait," Mara said sadly. The tide came in over the stones. NASA and the café were far away.
`;

let server: Server;
let browser: Browser;
let context: BrowserContext;
let projects: string;
let scratch: string;
let entityIds: number[] = [];
let sprintId = 0;

/** One contrast failure, as the report names it. */
interface Failure {
  where: string;
  target: string;
  text: string;
  ratio: string;
}

// Transitions and entry animations are switched off, so that a colour is
// judged where it ends, not half-way.
const STILL = `
  window.addEventListener('DOMContentLoaded', () => {
    const s = document.createElement('style');
    s.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; caret-color: transparent !important; }';
    document.head.appendChild(s);
  });
`;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server, { reducedMotion: 'reduce' });
  await context.addInitScript({ content: AXE_SOURCE });
  await context.addInitScript({ content: STILL });
  projects = settleProjectsFolder(server, 'qwl-contrast-');
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-contrast-scratch-'));
  writeFileSync(path.join(scratch, 'harbour.txt'), MANUSCRIPT);
  execFileSync(MAKE_MANUSCRIPT, [path.join(scratch, 'harbour.txt'), path.join(projects, PROJECT)], {
    env: { ...process.env, QWL_CLI: path.join(buildDir(), 'bin', 'quirewell-cli') },
    stdio: 'ignore'
  });
  await seed();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  for (const dir of [projects, scratch]) if (dir) rmSync(dir, { recursive: true, force: true });
});

/** Everything a page can show: entities of each kind, statuses, cards, charts, a tree, a finished sprint. */
async function seed(): Promise<void> {
  const page = await context.newPage();
  await page.goto(`${server.origin}/project/${encodeURIComponent(PROJECT)}`);
  await page.locator('.chapter-list').waitFor();
  const ipc = <T = unknown>(command: string, args: Record<string, unknown> = {}) => pageIpc<T>(page, command, args);
  const chapters = await ipc<{ id: number }[]>('get_chapters_meta');
  const [first, second] = chapters.map((c) => c.id);
  entityIds = [];
  for (const [name, entityType, color] of [
    ['Mara', 'character', '#2d6a5e'],
    ['Tom', 'character', '#b5651d'],
    ['Harbour', 'place', ''],
    ['Lantern', 'thing', '#4c2d6a']
  ] as const) {
    entityIds.push(await ipc<number>('create_entity', { name, entityType, description: `${name} of the quay.`, color }));
  }
  await ipc('add_alias', { entityId: entityIds[0], alias: 'the keeper' });
  await ipc('set_entity_subtitle', { id: entityIds[0], subtitle: 'the keeper’s sister' });

  // Chapter outline: a status of each kind, a synopsis and a target.
  await ipc('set_project_setting', { key: 'custom_chapter_statuses', value: 'Polish#6b46c1' });
  await ipc('update_chapter_outline', { id: first, status: 'Draft', synopsis: 'Mara waits on the quay.', wordCountTarget: 2000 });
  await ipc('update_chapter_outline', { id: second, status: 'Polish', synopsis: 'The light burns again.', wordCountTarget: 100 });
  await ipc('add_comment', { chapterId: first, noteText: 'Check the tide tables.' });

  // Boards: the built-in statuses, a custom one and an orphan on each kind of card.
  await ipc('set_project_setting', { key: 'custom_kanban_statuses', value: 'Needs Work#6b46c1;Research#c0392b' });
  const statuses = ['To Do', 'Done', 'Attention Required', 'Needs Work', 'Research', 'Gone', ''];
  const notes: number[] = [];
  for (const [i, status] of statuses.entries()) {
    const id = await ipc<number>('add_chapter_planning_note', { chapterId: i % 2 ? second : first, title: '', description: `Plan ${i}: the tide.` });
    if (status) await ipc('update_chapter_planning_note_status', { id, status });
    notes.push(id);
  }
  const free = await ipc<number>('add_entity_free_note', { entityId: entityIds[0], title: '', text: 'Her boat is blue.' });
  await ipc('update_entity_free_note_status', { id: free, status: 'Done' });
  const ideas = await ipc<number>('add_kanban_column', { title: 'Ideas' });
  await ipc('add_kanban_column', { title: 'Empty' });
  for (const [i, status] of statuses.entries()) {
    const id = await ipc<number>('add_kanban_card', { columnId: ideas, title: '', description: `Idea ${i}` });
    if (status) await ipc('update_kanban_card_status', { id, status });
  }

  // A flow chart with two cards, a description and a labelled line; a family tree of two.
  const chart = await ipc<number>('create_flowchart', { name: 'Plot' });
  const card = (id: string, x: number, label: string) => ({
    id,
    type: 'rect',
    position: { x, y: 120 },
    data: { label, description: `<p>${label} happens.</p>`, showTitle: true, showDescription: true, showPhotos: true, images: [], linkType: null, linkId: null }
  });
  await ipc('update_flowchart_data', {
    id: chart,
    data: JSON.stringify({
      nodes: [card('n_1', 80, 'Storm'), card('n_2', 420, 'Rescue')],
      edges: [{ id: 'e_1', source: 'n_1', sourceHandle: 'right', target: 'n_2', targetHandle: 'left', type: 'default', data: { label: 'then' } }],
      viewport: { x: 0, y: 0, zoom: 1 }
    })
  });
  await ipc('set_project_setting', { key: 'flowcharts_active_id', value: String(chart) });
  const tree = await ipc<number>('create_family_tree', { name: 'Family' });
  await ipc('update_family_tree_data', {
    id: tree,
    data: JSON.stringify({
      nodes: [
        { id: 'tn_1', type: 'character', position: { x: 96, y: 0 }, data: { characterId: entityIds[0] } },
        { id: 'tn_2', type: 'character', position: { x: 400, y: 0 }, data: { characterId: entityIds[1] } }
      ],
      edges: [
        { id: 'te_1', type: 'family', source: 'tn_1', sourceHandle: 'right', target: 'tn_2', targetHandle: 'left', data: { label: 'wed', kind: 'spouse' } }
      ],
      viewport: { x: 0, y: 0, zoom: 1 }
    })
  });
  await ipc('set_project_setting', { key: 'family_trees_active_id', value: String(tree) });
  await ipc('set_project_setting', { key: 'family_trees_right_open', value: '1' });

  sprintId = await ipc<number>('create_sprint', { targetMinutes: 10, targetWords: 300 });
  await ipc('finalize_sprint', {
    id: sprintId,
    finalStatus: 'completed',
    wordsWritten: 320,
    actualSeconds: 600,
    pausedSeconds: 0,
    paceSamples: '{"20":12,"40":30,"60":55}',
    chapterBreakdown: JSON.stringify([{ chapter_id: first, title: 'The Quay', words: 320 }])
  });
  await page.close();
}

function writeSettings(theme: Record<string, unknown>): void {
  writeFileSync(path.join(server.dataDir, 'settings.json'), JSON.stringify({ projectsDir: projects, ...theme }, null, 2));
}

/**
 * Runs the colour-contrast rule over what the page shows now and adds what
 * fails to `failures`. What axe-core leaves undecided (text over a node-graph
 * canvas, where the pane overlaps every card; text beside a dot drawn before
 * it) and every form field, empty ones included (what is typed there must
 * read), are judged by the colours the browser computed: the text colour
 * over the backgrounds of the element and its ancestors, composed.
 */
async function scan(page: Page, where: string, failures: Failure[]): Promise<void> {
  // A pause for the last replies, then two frames: what the last step changed is drawn.
  await page.waitForTimeout(150);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const found = await page.evaluate(async (minimum) => {
    interface AxeNode {
      target: string[];
      html: string;
      any: { data?: { contrastRatio?: number; fgColor?: string; bgColor?: string } }[];
    }
    interface AxeResult {
      violations: { nodes: AxeNode[] }[];
      incomplete: { nodes: AxeNode[] }[];
    }
    const axe = (window as unknown as { axe: { configure(o: unknown): void; run(c: unknown, o: unknown): Promise<AxeResult> } }).axe;
    // Large text too is asked for 4.5:1.
    axe.configure({ checks: [{ id: 'color-contrast', options: { contrastRatio: { normal: { expected: minimum }, large: { expected: minimum } } } }] });
    const result = await axe.run(document, { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations', 'incomplete'] });
    const shortText = (el: Element | null, fallback: string) => (el?.textContent || fallback).trim().replace(/\s+/g, ' ').slice(0, 60);
    const out: { target: string; text: string; ratio: string }[] = result.violations.flatMap((v) =>
      v.nodes.map((n) => {
        const d = n.any[0]?.data ?? {};
        return { target: n.target.join(' '), text: shortText(document.querySelector(n.target[0]), n.html), ratio: `${d.contrastRatio} (${d.fgColor} on ${d.bgColor})` };
      })
    );

    // ---- the computed colours ----
    type Rgba = [number, number, number, number];
    const parse = (c: string): Rgba | null => {
      let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(c);
      if (m) return [+m[1], +m[2], +m[3], m[4] === undefined ? 1 : +m[4]];
      m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(c);
      if (m) return [+m[1] * 255, +m[2] * 255, +m[3] * 255, m[4] === undefined ? 1 : +m[4]];
      return null;
    };
    const over = (top: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1) as Rgba;
    const lum = (c: Rgba) =>
      [0, 1, 2]
        .map((i) => c[i] / 255)
        .map((v) => (v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (a: Rgba, b: Rgba) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
    const hex = (c: Rgba) => '#' + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('');
    /** The background under an element's text, or null where an image or gradient lies under it. */
    const backgroundOf = (el: Element): Rgba | null => {
      const layers: Rgba[] = [];
      for (let e: Element | null = el; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        if (style.backgroundImage !== 'none') return null;
        const c = parse(style.backgroundColor);
        if (c && c[3] > 0) {
          layers.push(c);
          if (c[3] >= 1) break;
        }
      }
      let bg: Rgba = [255, 255, 255, 1];
      for (const layer of layers.reverse()) bg = over(layer, bg);
      return bg;
    };
    const judge = (el: Element, target: string) => {
      const rect = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      if (rect.width === 0 || rect.height === 0 || style.visibility === 'hidden') return;
      if ((el as HTMLInputElement).disabled || el.closest('[aria-hidden="true"], [inert]')) return;
      const fg = parse(style.color);
      const bg = backgroundOf(el);
      if (!fg || !bg) return;
      let alpha = fg[3];
      for (let e: Element | null = el; e; e = e.parentElement) alpha *= +getComputedStyle(e).opacity;
      const shown = over([fg[0], fg[1], fg[2], alpha], bg);
      const r = ratio(shown, bg);
      if (r < minimum) out.push({ target, text: shortText(el, (el as HTMLInputElement).value ?? ''), ratio: `${r.toFixed(2)} (${hex(shown)} on ${hex(bg)}, computed)` });
    };
    for (const v of result.incomplete) {
      for (const n of v.nodes) {
        const el = document.querySelector(n.target[0]);
        if (el) judge(el, n.target.join(' '));
      }
    }
    const fields = document.querySelectorAll('input:not([type=checkbox], [type=radio], [type=range], [type=color], [type=file], [type=hidden]), select, textarea');
    fields.forEach((el, i) => judge(el, `${el.tagName.toLowerCase()}#${el.id || i}${el.className ? '.' + String(el.className).split(' ')[0] : ''}`));
    return out;
  }, MIN_CONTRAST);
  for (const f of found) failures.push({ where, ...f });
}

const project = (route = '') => `${server.origin}/project/${encodeURIComponent(PROJECT)}${route}`;

/** Loads a page of the application afresh, as a window opening it does, and waits for what it shows. */
async function visit(page: Page, url: string, ready: string): Promise<void> {
  await page.goto(url);
  await page.locator(ready).first().waitFor({ timeout: 10_000 });
}

/**
 * Goes to another page of the main window as the application's own links
 * do (the router shows it in the same document, the theme read at the
 * window's load stays), and waits for what it shows.
 */
async function follow(page: Page, url: string, ready: string): Promise<void> {
  // A fresh load hovers nothing until the mouse moves; the pointer is taken
  // off the page so that the next page is not drawn under a hover either.
  await page.mouse.move(-1, -1);
  // What the page being left shows is marked, so that only the next page's own parts count as ready.
  await page.evaluate(
    ([href, shown]) => {
      document.querySelectorAll(shown).forEach((el) => el.setAttribute('data-contrast-left', ''));
      const link = document.createElement('a');
      link.href = href;
      (document.querySelector('body > div') ?? document.body).appendChild(link);
      link.click();
      link.remove();
    },
    [url, ready] as const
  );
  await page.waitForURL(url, { timeout: 10_000 });
  await page.locator(ready).and(page.locator(':not([data-contrast-left])')).first().waitFor({ timeout: 10_000 });
}

/**
 * Every page and the states that show more of it, in one theme. Each entry
 * takes the page there and says what it is; the scan follows.
 */
function stops(page: Page): [string, () => Promise<void>][] {
  const homeView = (label: string, ready: string): [string, () => Promise<void>] => [
    `home: ${label}`,
    async () => {
      await page.locator('.home-shell').getByRole('button', { name: label }).click();
      await page.locator(ready).first().waitFor();
    }
  ];
  const panelTab = (label: string, ready: string, then?: () => Promise<void>): [string, () => Promise<void>] => [
    `editor: ${label} tab`,
    async () => {
      await page.locator('.side-panel .panel-tab', { hasText: label }).click();
      await page.locator(ready).first().waitFor();
      await then?.();
    }
  ];
  const tool = (label: string, button: string, result: string): [string, () => Promise<void>] => [
    `editor: ${label}`,
    async () => {
      const panel = page.locator('.analysis-panel');
      await panel.getByRole('button', { name: 'Select analysis tool' }).click();
      await page.getByRole('option', { name: label }).click();
      await panel.getByRole('button', { name: button }).click();
      await panel.locator(result).first().waitFor();
    }
  ];
  const board = (label: 'Chapters' | 'Entities' | 'Freeform'): [string, () => Promise<void>] => [
    `kanban: ${label}`,
    async () => {
      if (label === 'Chapters') await follow(page, project('/kanban'), '.board');
      await page.getByRole('tab', { name: label }).click();
      await poll(() => page.locator('.board').getAttribute('data-board')).toBe(label.toLowerCase());
      await page.locator('.board .card').first().waitFor();
    }
  ];
  const analysisWindow = (route: string, ready: string): [string, () => Promise<void>] => [
    `window ${route}`,
    async () => {
      const sep = route.includes('?') ? '&' : '?';
      await visit(page, `${server.origin}${route}${sep}qwl_window=contrast-${Date.now()}`, ready);
    }
  ];
  return [
    ['home: projects', () => visit(page, `${server.origin}/`, '.project-list .title')],
    homeView('Word Palettes', '.home-shell main'),
    homeView('Comparative Works', '.home-shell main'),
    homeView('Themes', '#theme-template'),
    homeView('Settings', '.settings-view'),
    ['editor', () => follow(page, project(), '.chapter-list .row')],
    [
      'editor: chapter text',
      async () => {
        await page.locator('.chapter-list .row').first().click();
        await page.locator('.chapter-prose').first().waitFor();
      }
    ],
    panelTab('Entities', '.side-panel'),
    panelTab('Notes', '.side-panel'),
    panelTab('Search', '.search-field', async () => {
      await page.locator('.search-field').fill('lantern');
      await page.locator('.search-field').press('Enter');
      await page.locator('.search-row').first().waitFor();
    }),
    panelTab('Analysis', '.analysis-panel'),
    tool('Similar Phrasing', 'Find Similar Phrases', '.similarity'),
    tool('Adverb Density', 'Scan Dialogue Tags', '.badge'),
    tool('Cluster Finder', 'Find Clusters', '[placeholder="Filter words..."]'),
    [
      'editor: chapter settings',
      async () => {
        const row = page.locator('.chapter-list .row').first();
        await row.hover();
        await row.getByRole('button', { name: 'Chapter settings' }).click();
        await page.getByRole('dialog', { name: 'Chapter Settings' }).waitFor();
      }
    ],
    [
      'editor: export menu',
      async () => {
        await page.keyboard.press('Escape');
        await page.getByRole('dialog', { name: 'Chapter Settings' }).waitFor({ state: 'detached' });
        await page.locator('.project-nav').getByRole('button', { name: 'Export' }).click();
        await page.getByRole('menu', { name: 'Export' }).waitFor();
      }
    ],
    ['story bible', () => follow(page, project('/entity-config'), '.config-page')],
    ['outline', () => follow(page, project('/outline'), '.outline-card .pill')],
    board('Chapters'),
    board('Entities'),
    board('Freeform'),
    [
      'flow charts: freeform',
      async () => {
        await follow(page, project('/flowcharts'), '[role="tab"]');
        await page.getByRole('tab', { name: 'Freeform' }).click();
        await page.locator('.svelte-flow__node').first().waitFor();
      }
    ],
    [
      'flow charts: family tree',
      async () => {
        await page.getByRole('tab', { name: 'Family Tree' }).click();
        await page.locator('.svelte-flow__node').first().waitFor();
      }
    ],
    ['time flow', () => follow(page, project('/timeflow'), '.timeflow-page')],
    ['palettes', () => follow(page, project('/palettes'), '.palettes-page')],
    ['stats', () => follow(page, project('/stats'), '.stats-page')],
    ['sprints', () => follow(page, project('/sprints'), '.sprints-page')],
    ['sprint', () => follow(page, project(`/sprints/${sprintId}`), '.report-page')],
    ['format', () => follow(page, project('/format'), '.format-page')],
    ['book settings', () => follow(page, project('/book-settings'), '.book-settings')],
    analysisWindow('/chapters', '.card'),
    analysisWindow('/pacing', 'canvas'),
    analysisWindow('/readability', 'canvas'),
    analysisWindow('/paragraphs', '.chapter'),
    analysisWindow(`/heatmap?entities=${entityIds.join(',')}`, '.legend .name'),
    analysisWindow(`/import?path=${encodeURIComponent(IMPORT_FIXTURE)}`, '.break-title')
  ];
}

/** Visits every stop (or those named) in the theme the settings file holds; resolves to the failures. */
async function readAll(label: string, only?: string[]): Promise<Failure[]> {
  const page = await context.newPage();
  page.setDefaultTimeout(10_000);
  const failures: Failure[] = [];
  try {
    for (const [where, go] of stops(page)) {
      if (only && !only.includes(where)) continue;
      // A page that cannot be reached is a failure of its own; the others are still read.
      try {
        await go();
      } catch (error) {
        failures.push({ where, target: '', text: `not reached: ${String(error).split('\n')[0]}`, ratio: '' });
        await screenshot(page, `contrast-${label}-unreached-${where.replace(/\W+/g, '-')}`);
        continue;
      }
      await scan(page, where, failures);
    }
    if (failures.length > 0) await screenshot(page, `contrast-${label}-last`);
  } finally {
    await page.close();
  }
  return failures;
}

const report = (failures: Failure[]) => [...new Set(failures.map((f) => `${f.where}: "${f.text}" ${f.ratio} at ${f.target}`))];

describe('every page reads in every theme', { timeout: 240_000 }, () => {
  it.each(themePresets.map((p) => [p.name, p.id, p.overrides] as const))('%s', async (_name, id, overrides) => {
    writeSettings({ themePreset: id, themeOverrides: overrides });
    expect(report(await readAll(id))).toEqual([]);
  });

  // A few pages of each kind suffice here: the colours come from the same root.
  const SOME = ['home: projects', 'editor', 'outline', 'kanban: Chapters', 'flow charts: freeform'];

  it('an unknown theme name and a theme without some of its colours fall back to colours that read', async () => {
    writeSettings({ themePreset: 'midnight', themeOverrides: { '--qwl-glow': '#000000' } });
    expect(report(await readAll('unknown', SOME))).toEqual([]);
    const dark = { ...themePresets.find((p) => p.id === 'dark')!.overrides };
    delete dark['--qwl-text'];
    delete dark['--qwl-text-muted'];
    writeSettings({ themePreset: 'dark', themeOverrides: dark });
    expect(report(await readAll('partial', SOME))).toEqual([]);
  });
});
