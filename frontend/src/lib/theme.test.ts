// @vitest-environment happy-dom
// The theme module: the colour arithmetic, every preset's derived colours,
// and what applying a theme leaves on the root element.
import { afterEach, describe, expect, it } from 'vitest';

import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  accentLight,
  applyTheme,
  contrastRatio,
  darkenColor,
  DERIVED_THEME_PROPERTIES,
  findThemePreset,
  lightenColor,
  MIN_TEXT_CONTRAST,
  parseHexColor,
  readableOn,
  STYLESHEET_COLOURS,
  themeColours,
  THEME_PROPERTIES,
  themePresets,
  themeValue,
  themeVariableGroups,
  toHexColor
} from './theme';

const root = () => document.documentElement.style;
const ALL_SIXTEEN = [...THEME_PROPERTIES, ...DERIVED_THEME_PROPERTIES.map((d) => d.key)];

function inline(): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < root().length; i++) {
    const name = root().item(i);
    out[name] = root().getPropertyValue(name).trim();
  }
  return out;
}

afterEach(() => {
  document.documentElement.removeAttribute('style');
});

describe('colour arithmetic', () => {
  it.each([
    // [what, result, expected]
    ['parse six digits', () => parseHexColor('#2d6a5e'), { r: 0x2d, g: 0x6a, b: 0x5e }],
    ['parse three digits, each doubled', () => parseHexColor('#abc'), { r: 0xaa, g: 0xbb, b: 0xcc }],
    ['parse without "#" and in capitals', () => parseHexColor('FFFFFF'), { r: 255, g: 255, b: 255 }],
    ['a name is no hex colour', () => parseHexColor('red'), null],
    ['eight digits are no hex colour here', () => parseHexColor('#11223344'), null],
    ['trailing junk is refused, not half-read', () => parseHexColor('#12345z'), null],
    ['halves round upward', () => toHexColor({ r: 0.5, g: 211.5, b: 254.5 }), '#01d4ff'],
    ['channels are clamped', () => toHexColor({ r: -3, g: 300, b: 16 }), '#00ff10'],
    ['darken white by 0.2', () => darkenColor('#fff', 0.2), '#cccccc'],
    ['lighten black by 0.88', () => lightenColor('#000', 0.88), '#e0e0e0'],
    // 225 × 0.94 is 211.5 exactly, though floating point gives a hair less.
    ['darken #e5e1d9 by 0.06: green 211.5 rounds up', () => darkenColor('#e5e1d9', 0.06), '#d7d4cc'],
    // 5 × (1 − 0.9) is 0.4999999999999999 in floating point, yet an exact half.
    ['a half reached through floating point still rounds up', () => darkenColor('#050505', 0.9), '#010101'],
    ['default accent darkened', () => darkenColor('#2d6a5e', 0.2), '#24554b'],
    ['default accent lightened', () => lightenColor('#2d6a5e', 0.88), '#e6edec'],
    ['default danger lightened', () => lightenColor('#b85450', 0.88), '#f6eaea'],
    ['darkening a name gives nothing, not NaN', () => darkenColor('red', 0.2), null]
  ])('%s', (_what, compute, expected) => {
    expect(compute()).toEqual(expected);
  });
});

describe('presets', () => {
  it('lists the five presets in selector order, and finds them by id', () => {
    expect(themePresets.map((p) => [p.id, p.name])).toEqual([
      ['default', 'Default'],
      ['dark', 'Dark'],
      ['retro', 'Retro'],
      ['pastel', 'Pastel'],
      ['bold', 'Bold']
    ]);
    expect(findThemePreset('pastel')?.name).toBe('Pastel');
    expect(findThemePreset('custom')).toBeNull();
    expect(findThemePreset('nonsense')).toBeNull();
    for (const p of themePresets.slice(1)) expect(Object.keys(p.overrides)).toEqual(THEME_PROPERTIES);
  });

  it('keeps the editable colours in the editor order with the stylesheet defaults', () => {
    expect(themeVariableGroups.map((g) => [g.title, g.vars.length])).toEqual([
      ['Surfaces', 5],
      ['Text', 3],
      ['Accent', 1],
      ['Semantic & borders', 3]
    ]);
    expect(themeValue({}, '--qwl-paper')).toBe('#fffef9');
    expect(themeValue({ '--qwl-paper': '' }, '--qwl-paper')).toBe('#fffef9');
    expect(themeValue({ '--qwl-paper': '#101010' }, '--qwl-paper')).toBe('#101010');
    expect(themeValue(null, '--qwl-border-light')).toBe('#eeeae4');
    expect(themeValue({}, '--qwl-other')).toBeNull();
  });

  // Inline values after applying: the default writes none (the stylesheet's
  // own derived values, such as accent-hover #245649, show). Where the
  // lightening rule leaves the accent unreadable on its light accent, the
  // light accent is derived for contrast (Dark: a deep shade; Retro: a paler
  // tint); where no tint reaches it (Pastel, Bold) the text on it turns dark.
  it.each([
    ['default', null, null, null, null, null],
    ['dark', '#488275', '#1b312c', '#faefee', '#312d28', '#5aa392'],
    ['retro', '#006666', '#f5fafa', '#ffe0f0', '#a0a0a0', '#008080'],
    ['pastel', '#327e76', '#e8f3f2', '#fbefef', '#f0b2b2', '#307870'],
    ['bold', '#cc461b', '#ffebe4', '#fae6e6', '#6fa1a4', '#bf411a']
  ])('%s: accent-hover %s, accent-light %s, danger-light %s, bg-hover %s, text on the light accent %s', (id, hover, light, dangerLight, bgHover, onLight) => {
    applyTheme(findThemePreset(id)!.overrides);
    const style = inline();
    const expected = {
      '--qwl-accent-hover': hover,
      '--qwl-accent-light': light,
      '--qwl-danger-light': dangerLight,
      '--qwl-bg-hover': bgHover,
      '--qwl-accent-on-light': onLight
    };
    for (const [key, value] of Object.entries(expected)) expect(style[key] ?? null, key).toBe(value);
    // The editable colours as stored, the text colours in their readable form.
    const overrides = findThemePreset(id)!.overrides;
    const surfaces = ['--qwl-bg-warm', '--qwl-bg', '--qwl-paper', '--qwl-bg-sidebar'].map((k) => overrides[k]);
    for (const key of THEME_PROPERTIES) {
      const stored = overrides[key] ?? null;
      const readable = key === '--qwl-text' || key === '--qwl-text-secondary' || key === '--qwl-text-muted';
      expect(style[key] ?? null, key).toBe(readable && stored ? readableOn(stored, surfaces) : stored);
    }
  });

  it.each([
    // [preset, muted as stored, muted as applied, secondary as applied]
    ['dark', '#847c70', '#90897e', '#b3aa9e'],
    ['retro', '#818181', '#484848', '#3f3f46'],
    ['pastel', '#a39b92', '#625d58', '#635d58'],
    ['bold', '#8b939b', '#646a70', '#5c656e']
  ])('%s: muted text %s is applied as %s, secondary as %s', (id, stored, muted, secondary) => {
    const overrides = findThemePreset(id)!.overrides;
    expect(overrides['--qwl-text-muted']).toBe(stored);
    applyTheme(overrides);
    expect(inline()['--qwl-text-muted']).toBe(muted);
    expect(inline()['--qwl-text-secondary']).toBe(secondary);
  });
});

describe('contrast', () => {
  it.each([
    ['black on white', '#000000', '#ffffff', 21],
    ['white on white', '#ffffff', '#ffffff', 1],
    ['the default accent on its stylesheet light accent', '#2d6a5e', '#e8f2ef', 5.51],
    ['the lightened Dark accent rule gave too little', '#5aa392', '#ebf4f2', 2.65]
  ])('%s', (_what, a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
    expect(contrastRatio(b, a)).toBeCloseTo(ratio, 2);
  });

  it('is null for a colour that is no hex colour', () => {
    expect(contrastRatio('red', '#ffffff')).toBeNull();
    expect(readableOn('red', ['#ffffff'])).toBe('red');
  });

  // Every pair a writer reads, in every preset: selected text, the active
  // toolbar button and badges on the light accent, the other text colours
  // on every surface, and counts on the active surface.
  const PAIRS: [string, string, string][] = [
    ['selected text', '--qwl-accent-on-light', '--qwl-accent-light'],
    ['accent text on the light accent', '--qwl-accent-on-light', '--qwl-accent-light'],
    ['text on the light accent', '--qwl-text', '--qwl-accent-light'],
    ['text on the active surface (badges)', '--qwl-text', '--qwl-bg-active'],
    ['text on the accent (primary buttons)', '--qwl-on-accent', '--qwl-accent'],
    ['text on the accent under the pointer', '--qwl-on-accent-hover', '--qwl-accent-hover'],
    ['accent text on the light accent', '--qwl-accent-text', '--qwl-accent-light'],
    ...['--qwl-bg-warm', '--qwl-bg', '--qwl-paper', '--qwl-bg-sidebar'].flatMap((surface): [string, string, string][] => [
      [`accent text on ${surface}`, '--qwl-accent-text', surface],
      [`danger text on ${surface}`, '--qwl-danger-text', surface],
      [`text on ${surface}`, '--qwl-text', surface],
      [`secondary text on ${surface}`, '--qwl-text-secondary', surface],
      [`muted text on ${surface}`, '--qwl-text-muted', surface]
    ])
  ];
  const cases = themePresets.flatMap((p) => PAIRS.map(([what, fg, bg]) => [p.id, what, fg, bg] as const));

  it.each(cases)('%s: %s reaches 4.5:1', (id, _what, fg, bg) => {
    const colours = themeColours(findThemePreset(id)!.overrides);
    expect(contrastRatio(colours[fg], colours[bg])).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
  });

  it('a theme without some of its colours falls back to ones that read on its surfaces', () => {
    const dark = { ...findThemePreset('dark')!.overrides };
    delete dark['--qwl-text'];
    delete dark['--qwl-text-muted'];
    const colours = themeColours(dark);
    for (const surface of ['--qwl-bg-warm', '--qwl-bg', '--qwl-paper', '--qwl-bg-sidebar']) {
      for (const text of ['--qwl-text', '--qwl-text-secondary', '--qwl-text-muted']) {
        expect(contrastRatio(colours[text], colours[surface]), `${text} on ${surface}`).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
      }
    }
    // The primary text reads well, not only just.
    expect(contrastRatio(colours['--qwl-text'], colours['--qwl-bg-active'])).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
    // Only the missing ones change: what the theme sets stays.
    expect(colours['--qwl-text-secondary']).toBe('#b3aa9e');
    expect(colours['--qwl-bg']).toBe('#26231f');
  });


  it('an accent too light for any light accent: the text on it turns dark, and still reads', () => {
    for (const accent of ['#fff59d', '#f0f0f0', '#ffffff', '#ffeb3b']) {
      const colours = themeColours({ '--qwl-accent': accent });
      const onLight = colours['--qwl-accent-on-light'];
      expect(contrastRatio(onLight, colours['--qwl-accent-light']), accent).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
      expect(relative(onLight), accent).toBeLessThan(relative(accent));
    }
  });

  it('a dark theme keeps its light accent dark, and the accent readable on it', () => {
    const light = accentLight('#5aa392', '#26231f', '#ece7df')!;
    // Close to the dark surface it sits on, far from the light text.
    expect(contrastRatio(light, '#26231f')).toBeLessThan(1.5);
    expect(contrastRatio(light, '#ece7df')).toBeGreaterThan(7);
    expect(contrastRatio('#5aa392', light)).toBeGreaterThanOrEqual(MIN_TEXT_CONTRAST);
  });

  it('the stylesheet holds the values the module reckons with', () => {
    const css = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'styles/app.css'), 'utf8');
    const root = css.slice(css.indexOf(':root {'), css.indexOf('}', css.indexOf(':root {')));
    const declared = (name: string) => new RegExp(`${name}:\\s*(#[0-9a-f]{6});`).exec(root)?.[1] ?? null;
    for (const [name, value] of Object.entries(STYLESHEET_COLOURS)) expect(declared(name), name).toBe(value);
    for (const name of THEME_PROPERTIES) if (!(name in STYLESHEET_COLOURS)) expect(declared(name), name).toBe(themeValue({}, name));
  });
});

/** The luminance, for comparisons of lighter and darker. */
function relative(colour: string): number {
  return contrastRatio(colour, '#000000')!;
}

describe('applying a theme', () => {
  it('"Default" after "Dark" removes every inline property', () => {
    applyTheme(findThemePreset('dark')!.overrides);
    expect(Object.keys(inline()).sort()).toEqual([...ALL_SIXTEEN, 'color-scheme'].sort());
    applyTheme({});
    expect(inline()).toEqual({});
  });

  it.each([
    // The browser's own controls are drawn dark only on a dark background.
    ['the Dark preset', findThemePreset('dark')!.overrides, 'dark'],
    ['the Retro preset', findThemePreset('retro')!.overrides, undefined],
    ['the default', {}, undefined],
    ['a custom dark background', { '--qwl-bg-warm': '#101010' }, 'dark'],
    ['a background that is no hex colour', { '--qwl-bg-warm': 'black' }, undefined],
    ['a dark text colour alone', { '--qwl-text': '#000000' }, undefined]
  ])('%s sets color-scheme %s', (_what, overrides, scheme) => {
    applyTheme(findThemePreset('dark')!.overrides);
    applyTheme(overrides);
    expect(inline()['color-scheme']).toBe(scheme);
  });

  it('derives only from the overridden sources, even when they equal the defaults', () => {
    applyTheme({ '--qwl-accent': '#2d6a5e', '--qwl-bg-active': '#e5e1d9' });
    expect(inline()).toEqual({
      '--qwl-bg-active': '#e5e1d9',
      '--qwl-accent': '#2d6a5e',
      '--qwl-accent-hover': '#24554b',
      '--qwl-accent-light': '#e6edec',
      '--qwl-bg-hover': '#d7d4cc',
      '--qwl-accent-on-light': '#2d6a5e',
      '--qwl-on-accent': '#ffffff',
      '--qwl-on-accent-hover': '#ffffff',
      '--qwl-accent-text': '#2d6a5e'
    });
  });

  it('applies a hand-written colour as written, computes nothing from it and ignores foreign keys', () => {
    applyTheme(findThemePreset('dark')!.overrides);
    applyTheme({ '--qwl-accent': 'red', '--qwl-danger': '#ABC', '--qwl-unknown': '#123456', color: 'blue', '--qwl-text': '' });
    const style = inline();
    // The danger colour as text: #ABC is too light to read, so a darker form of it.
    expect(style).toEqual({ '--qwl-accent': 'red', '--qwl-danger': '#ABC', '--qwl-danger-light': '#f5f7f9', '--qwl-danger-text': '#66707a' });
    expect(JSON.stringify(style)).not.toContain('NaN');
  });

  it('takes nothing from a value that is not an object of texts', () => {
    applyTheme(findThemePreset('bold')!.overrides);
    applyTheme(null);
    expect(inline()).toEqual({});
    applyTheme({ '--qwl-accent': 5 as unknown as string });
    expect(inline()).toEqual({});
  });
});
