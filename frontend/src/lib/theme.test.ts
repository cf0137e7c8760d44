// @vitest-environment happy-dom
// The theme module: the colour arithmetic, every preset's derived colours,
// and what applying a theme leaves on the root element.
import { afterEach, describe, expect, it } from 'vitest';

import {
  applyTheme,
  darkenColor,
  DERIVED_THEME_PROPERTIES,
  findThemePreset,
  lightenColor,
  parseHexColor,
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
  // own derived values, such as accent-hover #245649, show).
  it.each([
    ['default', null, null, null, null],
    ['dark', '#488275', '#ebf4f2', '#faefee', '#312d28'],
    ['retro', '#006666', '#e0f0f0', '#ffe0f0', '#a0a0a0'],
    ['pastel', '#327e76', '#e8f3f2', '#fbefef', '#f0b2b2'],
    ['bold', '#cc461b', '#ffebe4', '#fae6e6', '#6fa1a4']
  ])('%s: accent-hover %s, accent-light %s, danger-light %s, bg-hover %s', (id, hover, light, dangerLight, bgHover) => {
    applyTheme(findThemePreset(id)!.overrides);
    const style = inline();
    const expected = { '--qwl-accent-hover': hover, '--qwl-accent-light': light, '--qwl-danger-light': dangerLight, '--qwl-bg-hover': bgHover };
    for (const [key, value] of Object.entries(expected)) expect(style[key] ?? null, key).toBe(value);
    for (const key of THEME_PROPERTIES) expect(style[key] ?? null, key).toBe(findThemePreset(id)!.overrides[key] ?? null);
  });
});

describe('applying a theme', () => {
  it('"Default" after "Dark" removes all sixteen inline properties', () => {
    applyTheme(findThemePreset('dark')!.overrides);
    expect(Object.keys(inline()).sort()).toEqual([...ALL_SIXTEEN].sort());
    applyTheme({});
    expect(inline()).toEqual({});
  });

  it('derives only from the overridden sources, even when they equal the defaults', () => {
    applyTheme({ '--qwl-accent': '#2d6a5e', '--qwl-bg-active': '#e5e1d9' });
    expect(inline()).toEqual({
      '--qwl-bg-active': '#e5e1d9',
      '--qwl-accent': '#2d6a5e',
      '--qwl-accent-hover': '#24554b',
      '--qwl-accent-light': '#e6edec',
      '--qwl-bg-hover': '#d7d4cc'
    });
  });

  it('applies a hand-written colour as written, computes nothing from it and ignores foreign keys', () => {
    applyTheme(findThemePreset('dark')!.overrides);
    applyTheme({ '--qwl-accent': 'red', '--qwl-danger': '#ABC', '--qwl-unknown': '#123456', color: 'blue', '--qwl-text': '' });
    const style = inline();
    expect(style).toEqual({ '--qwl-accent': 'red', '--qwl-danger': '#ABC', '--qwl-danger-light': '#f5f7f9' });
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
