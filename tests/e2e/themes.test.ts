// Themes and typing sounds in Chromium against `quirewell-cli serve`: the
// Themes view choosing presets and editing colours (what the root element
// carries, what settings.json holds, and other open windows following), a
// hand-edited settings file, a missing sound manifest, and the shipped
// samples decoding in the browser's own audio decoder.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, openContext, screenshot, startServer, type Server } from './harness';

let server: Server;
let browser: Browser;
let context: BrowserContext;
let scratch: string;
let folder: string;

beforeAll(async () => {
  server = await startServer();
  browser = await launchBrowser();
  context = await openContext(browser, server);
  scratch = mkdtempSync(path.join(tmpdir(), 'qwl-themes-'));
  folder = path.join(scratch, 'novels');
  mkdirSync(folder, { recursive: true });
});

// A test that fails half-way must not leave a page behind that saves into
// the next test's settings.
afterEach(async () => {
  await Promise.all(context.pages().map((p) => p.close()));
});

afterAll(async () => {
  await browser?.close();
  await server?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const settingsPath = () => path.join(server.dataDir, 'settings.json');
const readSettings = () => (existsSync(settingsPath()) ? (JSON.parse(readFileSync(settingsPath(), 'utf8')) as Record<string, unknown>) : null);

function writeSettings(settings: Record<string, unknown>) {
  mkdirSync(server.dataDir, { recursive: true });
  writeFileSync(settingsPath(), JSON.stringify({ projectsDir: folder, ...settings }, null, 2));
}

async function open(route: string): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.origin + route);
  return { page, errors };
}

async function openThemes(): Promise<{ page: Page; errors: string[] }> {
  const opened = await open('/');
  await expect.poll(() => opened.page.locator('.projects-view h1').textContent()).toBe('Manuscripts');
  await opened.page.getByRole('button', { name: 'Themes' }).click();
  await expect.poll(() => opened.page.locator('#theme-template').isEnabled()).toBe(true);
  return opened;
}

/** The root element's inline properties that start with --qwl-. */
const inlineTheme = (page: Page) =>
  page.evaluate(() => {
    const style = document.documentElement.style;
    const out: Record<string, string> = {};
    for (let i = 0; i < style.length; i++) {
      const name = style.item(i);
      if (name.startsWith('--qwl-')) out[name] = style.getPropertyValue(name).trim();
    }
    return out;
  });

const computed = (page: Page, name: string) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

const DARK = {
  '--qwl-bg-warm': '#1c1a18',
  '--qwl-bg': '#26231f',
  '--qwl-paper': '#211e1b',
  '--qwl-bg-sidebar': '#211f1c',
  '--qwl-bg-active': '#34302b',
  '--qwl-text': '#ece7df',
  '--qwl-text-secondary': '#b3aa9e',
  '--qwl-text-muted': '#847c70',
  '--qwl-accent': '#5aa392',
  '--qwl-danger': '#d97770',
  '--qwl-border': '#3a352f',
  '--qwl-border-light': '#2e2a26'
};

describe('Themes view', () => {
  it('choosing Dark applies and stores it, other windows follow, and Default removes it again', async () => {
    writeSettings({ leftPanelWidth: 600 });
    const { page, errors } = await openThemes();
    // A second window of the application, open while the theme changes.
    const other = await open('/pacing');
    // Started: its layout has read the settings and listens for changes.
    await other.page.locator('h1').first().waitFor();
    await screenshot(page, 'themes-default');

    await page.locator('#theme-template').selectOption('dark');
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('--qwl-accent-hover'))).toBe('#488275');
    await expect.poll(readSettings).toEqual({ projectsDir: folder, leftPanelWidth: 600, themeOverrides: DARK, themePreset: 'dark' });
    // The twelve colours, the four derived ones, the text on the light accent,
    // the text on the accent and on its hover shade, and the accent and the
    // danger colour as text.
    expect(Object.keys(await inlineTheme(page))).toHaveLength(21);
    expect(await computed(page, '--qwl-bg-warm')).toBe('#1c1a18');
    await expect.poll(() => inlineTheme(other.page)).toEqual(await inlineTheme(page));
    await screenshot(page, 'themes-dark');

    // A window that starts now applies what the file holds.
    const late = await open('/readability');
    await expect.poll(() => computed(late.page, '--qwl-danger-light')).toBe('#faefee');

    await page.locator('#theme-template').selectOption('default');
    await expect.poll(() => inlineTheme(page)).toEqual({});
    await expect.poll(() => computed(page, '--qwl-accent-hover')).toBe('#245649');
    await expect.poll(() => inlineTheme(other.page)).toEqual({});
    await expect.poll(readSettings).toMatchObject({ themeOverrides: {}, themePreset: 'default' });
    expect(errors).toEqual([]);
    await Promise.all([page.close(), other.page.close(), late.page.close()]);
  });

  it('Custom starts from the applied colours; a picked colour shows at once and is saved after the pause', async () => {
    writeSettings({ themePreset: 'pastel', themeOverrides: { '--qwl-accent': '#3f9e93' } });
    const { page, errors } = await openThemes();
    expect(await page.locator('#theme-template').inputValue()).toBe('pastel');
    await page.locator('#theme-template').selectOption('custom');
    await expect.poll(() => page.locator('.colour-row').count()).toBe(12);
    await expect.poll(() => page.locator('.colour-row button.reset').count()).toBe(1);

    const accent = page.locator('.colour-row[data-key="--qwl-accent"]');
    expect(await accent.locator('.colour-value').textContent()).toBe('#3F9E93');
    await accent.locator('.color-field label').click();
    const hex = accent.getByLabel('hex color');
    await hex.fill('#B04A2F');
    await expect.poll(() => computed(page, '--qwl-accent')).toBe('#b04a2f');
    expect(await computed(page, '--qwl-accent-hover')).toBe('#8d3b26');
    expect(await computed(page, '--qwl-accent-light')).toBe('#f6e9e6');
    expect(await accent.locator('.colour-value').textContent()).toBe('#B04A2F');
    await expect.poll(readSettings).toEqual({
      projectsDir: folder,
      themePreset: 'custom',
      themeOverrides: { '--qwl-accent': '#b04a2f' }
    });
    await screenshot(page, 'themes-custom-picker');
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: 'Reset all to defaults' }).click();
    await expect.poll(() => inlineTheme(page)).toEqual({});
    expect(await page.locator('#theme-template').inputValue()).toBe('custom');
    await expect.poll(readSettings).toMatchObject({ themePreset: 'custom', themeOverrides: {} });
    expect(await page.getByRole('button', { name: 'Reset all to defaults' }).isDisabled()).toBe(true);
    expect(errors).toEqual([]);
    await page.close();
  });

  it('a hand-edited colour is applied as written with nothing derived from it, and unknown keys stay in the file', async () => {
    writeSettings({ themeOverrides: { '--qwl-accent': 'red', '--qwl-text': '#202020', '--qwl-glow': '#123456' } });
    const { page, errors } = await openThemes();
    await expect.poll(() => inlineTheme(page)).toEqual({ '--qwl-accent': 'red', '--qwl-text': '#202020' });
    expect(await computed(page, '--qwl-accent-hover')).toBe('#245649');
    expect(await computed(page, '--qwl-accent-light')).toBe('#e8f2ef');
    expect(await computed(page, '--qwl-glow')).toBe('');
    expect(await page.locator('#theme-template').inputValue()).toBe('custom');
    const accent = page.locator('.colour-row[data-key="--qwl-accent"]');
    expect(await accent.locator('.colour-value').textContent()).toBe('RED');

    await page.locator('.colour-row[data-key="--qwl-text"] button.reset').click();
    await expect.poll(readSettings).toEqual({
      projectsDir: folder,
      themeOverrides: { '--qwl-accent': 'red', '--qwl-glow': '#123456' },
      themePreset: 'custom'
    });
    expect(JSON.stringify(await inlineTheme(page))).not.toContain('NaN');
    expect(errors).toEqual([]);
    await page.close();
  });

  it('stacks its two columns in a narrow window', async () => {
    writeSettings({});
    const { page } = await openThemes();
    const side = async () => {
      const controls = await page.locator('.themes-controls').boundingBox();
      const preview = await page.locator('.themes-preview').boundingBox();
      return preview!.y > controls!.y + controls!.height - 1 ? 'stacked' : 'side by side';
    };
    expect(await side()).toBe('side by side');
    await page.setViewportSize({ width: 880, height: 800 });
    await expect.poll(side).toBe('stacked');
    await page.close();
  });
});

describe('typing sounds', () => {
  it('a missing manifest leaves only "Off" with its note', async () => {
    writeSettings({ keySoundSet: 'bops' });
    const page = await context.newPage();
    await page.route('**/sounds/key-sounds/manifest.json', (route) => route.fulfill({ status: 404, body: '' }));
    await page.goto(server.origin + '/');
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('.settings-view').innerText()).toContain('No sound sets are installed yet.');
    expect(await page.locator('#set-sounds option').allTextContents()).toEqual(['Off']);
    await page.close();
  });

  it('lists the shipped sets, and every sample decodes in the browser', async () => {
    writeSettings({});
    const { page } = await open('/');
    await page.getByRole('button', { name: 'Settings' }).click();
    await expect.poll(() => page.locator('#set-sounds option').allTextContents()).toEqual(['Off', 'Bops', 'Clicky Clacky', 'Typewriter']);
    const decoded = await page.evaluate(async () => {
      const manifest = (await (await fetch('/sounds/key-sounds/manifest.json')).json()) as { sets: { id: string; files: string[] }[] };
      const paths = manifest.sets.flatMap((s) => s.files.map((f) => `/sounds/key-sounds/${s.id}/${encodeURIComponent(f)}`));
      paths.push('/sounds/sprints/tick-tok.wav', '/sounds/sprints/sprint-finished.wav');
      const context = new OfflineAudioContext(2, 44100, 44100);
      const out: [string, number, number][] = [];
      for (const p of paths) {
        const response = await fetch(p);
        const type = response.headers.get('content-type') ?? '';
        const buffer = await context.decodeAudioData(await response.arrayBuffer());
        out.push([`${p} ${type}`, buffer.numberOfChannels, Math.round(buffer.duration * 1000)]);
      }
      return out;
    });
    expect(decoded).toHaveLength(45);
    for (const [what, channels, ms] of decoded) {
      expect(what).toContain('audio/x-wav');
      expect(channels, what).toBe(2);
      expect(ms, what).toBeGreaterThanOrEqual(50);
    }
    expect(decoded.find(([p]) => p.includes('tick-tok'))![2]).toBe(5250);
    expect(decoded.find(([p]) => p.includes('typewriter/return1'))![2]).toBe(1785);
    await page.close();
  });
});
