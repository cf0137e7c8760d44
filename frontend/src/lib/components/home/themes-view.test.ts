// @vitest-environment happy-dom
// The Themes view: where it starts from the settings file, what each choice
// makes of the overrides, what is applied to the root element and what is
// written to settings.json.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { findThemePreset, THEME_PROPERTIES } from '$lib/theme';
import ThemesView from './ThemesView.svelte';
import { overridesForChoice, themeEditorStart } from '$lib/home/themes-view';

const dark = findThemePreset('dark')!.overrides;

describe('starting state', () => {
  it.each([
    ['nothing stored', {}, 'default', {}],
    ['overrides without a template', { themeOverrides: { '--qwl-accent': '#112233' } }, 'custom', { '--qwl-accent': '#112233' }],
    ['an empty template name', { themePreset: '', themeOverrides: { '--qwl-x': '#112233' } }, 'custom', { '--qwl-x': '#112233' }],
    ['a template with other colours', { themePreset: 'dark', themeOverrides: { '--qwl-accent': '#112233' } }, 'dark', { '--qwl-accent': '#112233' }],
    ['a template that names no preset', { themePreset: 'neon' }, 'default', {}],
    ['overrides that are no object', { themePreset: 'custom', themeOverrides: ['#112233'] }, 'custom', {}],
    ['overrides of null', { themeOverrides: null }, 'default', {}]
  ])('%s', (_what, settings, selected, overrides) => {
    expect(themeEditorStart(settings as never)).toEqual({ selected, overrides });
  });

  it('a choice copies the preset, "custom" keeps what is applied, an unknown id is the default', () => {
    const current = { '--qwl-accent': '#010203', '--qwl-unknown': 'x' };
    expect(overridesForChoice('dark', current)).toEqual(dark);
    expect(overridesForChoice('dark', current)).not.toBe(dark);
    expect(overridesForChoice('default', current)).toEqual({});
    expect(overridesForChoice('neon', current)).toEqual({});
    expect(overridesForChoice('custom', current)).toEqual(current);
  });
});

describe('the view', () => {
  let host: FakeHost;
  let instance: Record<string, unknown> | null = null;

  beforeEach(() => {
    host = new FakeHost().install();
    document.documentElement.removeAttribute('style');
  });

  afterEach(() => {
    if (instance) unmount(instance);
    instance = null;
    document.body.innerHTML = '';
    document.documentElement.removeAttribute('style');
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const stored = () => JSON.parse(host.files.get('settings.json') ?? '{}') as Record<string, unknown>;
  const inline = (name: string) => document.documentElement.style.getPropertyValue(name);

  async function open(settings: Record<string, unknown> | null) {
    if (settings) host.files.set('settings.json', JSON.stringify(settings, null, 2));
    const target = document.createElement('div');
    document.body.appendChild(target);
    instance = mount(ThemesView as never, { target, props: {} });
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector<HTMLSelectElement>('#theme-template')!.disabled).toBe(false);
    });
    return target;
  }

  function choose(target: HTMLElement, id: string) {
    const select = target.querySelector<HTMLSelectElement>('#theme-template')!;
    select.value = id;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
  }

  const rows = (target: HTMLElement) => [...target.querySelectorAll<HTMLElement>('.colour-row')];

  it('lists the presets, then Custom, and shows no colour rows outside Custom', async () => {
    const target = await open(null);
    const options = [...target.querySelectorAll('option')].map((o) => [o.value, o.textContent]);
    expect(options).toEqual([
      ['default', 'Default'],
      ['dark', 'Dark'],
      ['retro', 'Retro'],
      ['pastel', 'Pastel'],
      ['bold', 'Bold'],
      ['custom', 'Custom']
    ]);
    expect(target.querySelector<HTMLSelectElement>('#theme-template')!.value).toBe('default');
    expect(rows(target)).toHaveLength(0);
    expect(target.textContent).toContain('Live preview');
    // Opening applies nothing: the root layout already has.
    expect(document.documentElement.getAttribute('style')).toBeNull();
  });

  it('choosing Dark applies it and stores the template with a copy of its colours; Default removes them', async () => {
    const target = await open({ projectsDir: '/novels', leftPanelWidth: 600 });
    choose(target, 'dark');
    expect(inline('--qwl-accent-hover')).toBe('#488275');
    expect(inline('--qwl-bg-warm')).toBe('#1c1a18');
    await vi.waitFor(() => expect(stored()).toEqual({ projectsDir: '/novels', leftPanelWidth: 600, themeOverrides: dark, themePreset: 'dark' }));
    choose(target, 'default');
    expect(document.documentElement.getAttribute('style') ?? '').toBe('');
    await vi.waitFor(() => expect(stored()).toMatchObject({ themeOverrides: {}, themePreset: 'default' }));
  });

  it('Custom keeps the colours in effect and shows every row with its value and a reset', async () => {
    const target = await open({ themePreset: 'dark', themeOverrides: dark });
    choose(target, 'custom');
    const all = rows(target);
    expect(all).toHaveLength(12);
    expect(all.map((r) => r.dataset.key)).toEqual(THEME_PROPERTIES);
    expect(all.every((r) => r.querySelector('button.reset'))).toBe(true);
    expect(all[0].querySelector('.colour-label')!.textContent).toBe('Background');
    expect(all[0].querySelector('.colour-value')!.textContent).toBe('#1C1A18');
    await vi.waitFor(() => expect(stored()).toEqual({ themePreset: 'custom', themeOverrides: dark }));
  });

  it('a reset removes one colour and keeps keys no theme uses; Reset all empties them and stays on Custom', async () => {
    const target = await open({ themeOverrides: { '--qwl-accent': '#aa3355', '--qwl-text': '#101010', '--qwl-unknown': '#123456' } });
    expect(target.querySelector<HTMLSelectElement>('#theme-template')!.value).toBe('custom');
    const accent = rows(target).find((r) => r.dataset.key === '--qwl-accent')!;
    expect(rows(target).filter((r) => r.querySelector('button.reset')).map((r) => r.dataset.key)).toEqual(['--qwl-text', '--qwl-accent']);
    accent.querySelector<HTMLButtonElement>('button.reset')!.click();
    flushSync();
    expect(accent.querySelector('.colour-value')!.textContent).toBe('#2D6A5E');
    expect(accent.querySelector('button.reset')).toBeNull();
    expect(accent.querySelector('.reset-spacer')).not.toBeNull();
    await vi.waitFor(() =>
      expect(stored()).toEqual({ themeOverrides: { '--qwl-text': '#101010', '--qwl-unknown': '#123456' }, themePreset: 'custom' })
    );
    expect(inline('--qwl-unknown')).toBe('');

    const resetAll = [...target.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Reset all to defaults')!;
    expect(resetAll.disabled).toBe(false);
    resetAll.click();
    flushSync();
    expect(resetAll.disabled).toBe(true);
    expect(target.querySelector<HTMLSelectElement>('#theme-template')!.value).toBe('custom');
    expect(document.documentElement.getAttribute('style') ?? '').toBe('');
    await vi.waitFor(() => expect(stored()).toEqual({ themeOverrides: {}, themePreset: 'custom' }));
  });

  it('drawing the rows changes nothing, even over a colour written by hand', async () => {
    const target = await open({ themeOverrides: { '--qwl-accent': 'red' } });
    expect(rows(target)).toHaveLength(12);
    await new Promise((r) => setTimeout(r, 300));
    expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
    expect(document.documentElement.getAttribute('style')).toBeNull();
    expect(rows(target).find((r) => r.dataset.key === '--qwl-accent')!.querySelector('.colour-value')!.textContent).toBe('RED');
  });

  it('a picked colour shows at once and is saved after the pause', async () => {
    const target = await open({ themePreset: 'custom', themeOverrides: {} });
    const accent = rows(target).find((r) => r.dataset.key === '--qwl-accent')!;
    const hex = accent.querySelector<HTMLInputElement>('input[aria-label="hex color"]')!;
    hex.value = '#AA3355';
    hex.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(inline('--qwl-accent')).toBe('#aa3355');
    expect(inline('--qwl-accent-hover')).toBe('#882944');
    expect(accent.querySelector('.colour-value')!.textContent).toBe('#AA3355');
    expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0);
    await vi.waitFor(() => expect(stored()).toEqual({ themePreset: 'custom', themeOverrides: { '--qwl-accent': '#aa3355' } }), {
      timeout: 2000
    });
  });
});
