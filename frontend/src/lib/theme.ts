// The window's colours. The root stylesheet gives every `--qwl-` property its
// value; a theme overrides twelve of them as inline properties of the root
// element, and four dependent colours follow three of those. Every window
// applies the stored overrides once, when its root layout starts; the Themes
// view applies each change at once in its own window and passes it to the
// other open windows of the application, which apply it too.
import type { ThemeOverrides } from '$lib/settings';

export type { ThemeOverrides };

export interface ThemeVariable {
  /** The custom property, such as "--qwl-accent". */
  key: string;
  label: string;
  /** The stylesheet's own value. */
  def: string;
}

export interface ThemeVariableGroup {
  title: string;
  vars: ThemeVariable[];
}

/** The editable colours, grouped and ordered as the theme editor lists them. */
export const themeVariableGroups: ThemeVariableGroup[] = [
  {
    title: 'Surfaces',
    vars: [
      { key: '--qwl-bg-warm', label: 'Background', def: '#faf8f5' },
      { key: '--qwl-bg', label: 'Accent background', def: '#ffffff' },
      { key: '--qwl-paper', label: 'Editor / Secondary Background', def: '#fffef9' },
      { key: '--qwl-bg-sidebar', label: 'Side panels', def: '#f5f2ed' },
      { key: '--qwl-bg-active', label: 'Active', def: '#e5e1d9' }
    ]
  },
  {
    title: 'Text',
    vars: [
      { key: '--qwl-text', label: 'Primary text', def: '#2d2a26' },
      { key: '--qwl-text-secondary', label: 'Secondary text', def: '#6b6560' },
      { key: '--qwl-text-muted', label: 'Muted text', def: '#9e9891' }
    ]
  },
  {
    title: 'Accent',
    vars: [{ key: '--qwl-accent', label: 'Accent', def: '#2d6a5e' }]
  },
  {
    title: 'Semantic & borders',
    vars: [
      { key: '--qwl-danger', label: 'Danger', def: '#b85450' },
      { key: '--qwl-border', label: 'Border', def: '#cac6bb' },
      { key: '--qwl-border-light', label: 'Border light', def: '#eeeae4' }
    ]
  }
];

/** The twelve editable properties in table order. */
export const THEME_PROPERTIES: readonly string[] = themeVariableGroups.flatMap((g) => g.vars.map((v) => v.key));

/**
 * The colours that follow an editable one. The stylesheet holds fixed values
 * for them (not always what the rule gives for the default source), so they
 * are written only while their source has an override of its own.
 */
export const DERIVED_THEME_PROPERTIES = [
  { key: '--qwl-accent-hover', source: '--qwl-accent', rule: 'darken', t: 0.2 },
  { key: '--qwl-accent-light', source: '--qwl-accent', rule: 'lighten', t: 0.88 },
  { key: '--qwl-danger-light', source: '--qwl-danger', rule: 'lighten', t: 0.88 },
  { key: '--qwl-bg-hover', source: '--qwl-bg-active', rule: 'darken', t: 0.06 },
  // The accent as text on the light accent (selected text, active toolbar
  // buttons, badges): the accent itself wherever that is readable.
  { key: '--qwl-accent-on-light', source: '--qwl-accent', rule: 'readable', t: 0 },
  // Text on the accent itself (primary buttons): white wherever white reads.
  { key: '--qwl-on-accent', source: '--qwl-accent', rule: 'on', t: 0 },
  // The same on the accent's hover shade, read while the pointer is on a
  // button: for some mid-light accents no one colour reads on both.
  { key: '--qwl-on-accent-hover', source: '--qwl-accent', rule: 'on', t: 0.2 },
  // The accent and the danger colour as text (links, subtle buttons, active
  // tabs, warnings): the colour itself wherever it reads on the surfaces (and
  // the accent on its light form), else the nearest form of it that does.
  { key: '--qwl-accent-text', source: '--qwl-accent', rule: 'text', t: 0 },
  { key: '--qwl-danger-text', source: '--qwl-danger', rule: 'text', t: 0 }
] as const;

/** The contrast every text colour keeps against the surfaces it is drawn on. */
export const MIN_TEXT_CONTRAST = 4.5;

/**
 * The stylesheet's own values of the colours that no editable property
 * sets: what shows while no override is stored. Each meets the minimum
 * contrast with the stylesheet's surfaces (muted text is the readable form
 * of the table's #9e9891).
 */
export const STYLESHEET_COLOURS: Readonly<Record<string, string>> = {
  '--qwl-text-muted': '#726d68',
  '--qwl-accent-hover': '#245649',
  '--qwl-accent-light': '#e8f2ef',
  '--qwl-danger-light': '#fdf0ef',
  '--qwl-bg-hover': '#d7d4cc',
  '--qwl-accent-on-light': '#2d6a5e',
  '--qwl-on-accent': '#ffffff',
  '--qwl-on-accent-hover': '#ffffff',
  '--qwl-accent-text': '#2d6a5e',
  '--qwl-danger-text': '#b1514d'
};

/** The surfaces text is drawn on, against which text colours are kept readable. */
const TEXT_SURFACES = ['--qwl-bg-warm', '--qwl-bg', '--qwl-paper', '--qwl-bg-sidebar'] as const;
/**
 * The text colours kept readable on those surfaces. The primary text too: a
 * hand-edited theme that sets dark surfaces but no text colour gets the
 * stylesheet's dark text turned light, not dark text on a dark page.
 */
const READABLE_TEXT = ['--qwl-text', '--qwl-text-secondary', '--qwl-text-muted'] as const;

export interface ThemePreset {
  id: string;
  name: string;
  overrides: ThemeOverrides;
}

function preset(
  id: string,
  name: string,
  colours: [string, string, string, string, string, string, string, string, string, string, string, string]
): ThemePreset {
  return { id, name, overrides: Object.fromEntries(THEME_PROPERTIES.map((key, i) => [key, colours[i]])) };
}

/**
 * The ready-made themes in the order of the selector. "Default" overrides
 * nothing; each of the others sets all twelve colours, in table order.
 */
export const themePresets: ThemePreset[] = [
  { id: 'default', name: 'Default', overrides: {} },
  // prettier-ignore
  preset('dark', 'Dark', ['#1c1a18', '#26231f', '#211e1b', '#211f1c', '#34302b', '#ece7df', '#b3aa9e', '#847c70', '#5aa392', '#d97770', '#3a352f', '#2e2a26']),
  // prettier-ignore
  preset('retro', 'Retro', ['#c3c3c3', '#e1e1e1', '#f1f1f1', '#b8b8b8', '#aaaaaa', '#000000', '#3f3f46', '#818181', '#008080', '#ff0081', '#818181', '#a8a8a8']),
  // prettier-ignore
  preset('pastel', 'Pastel', ['#fcf9ea', '#ffffff', '#fffdf6', '#badfdb', '#ffbdbd', '#44403b', '#77706a', '#a39b92', '#3f9e93', '#e07a7a', '#dcd6c2', '#ece7d6']),
  // prettier-ignore
  preset('bold', 'Bold', ['#f5f5f5', '#ffffff', '#ffffff', '#eaeaea', '#76abae', '#303841', '#5c656e', '#8b939b', '#ff5722', '#d32f2f', '#d8d8d8', '#e9e9e9'])
];

/** The selector's state in which the colours are edited one by one; not a preset. */
export const CUSTOM_THEME_ID = 'custom';

/** The preset of that id, or null. */
export function findThemePreset(id: string | null | undefined): ThemePreset | null {
  return themePresets.find((p) => p.id === id) ?? null;
}

/** The stylesheet's value of an editable property, or null for any other name. */
export function themeDefault(name: string): string | null {
  for (const group of themeVariableGroups) {
    for (const v of group.vars) if (v.key === name) return v.def;
  }
  return null;
}

function overrideOf(overrides: ThemeOverrides | null | undefined, name: string): string | null {
  if (!overrides || typeof overrides !== 'object') return null;
  if (!Object.prototype.hasOwnProperty.call(overrides, name)) return null;
  const value = overrides[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The colour in effect: the override when there is a non-empty one, else the default (null for a name outside the table). */
export function themeValue(overrides: ThemeOverrides | null | undefined, name: string): string | null {
  return overrideOf(overrides, name) ?? themeDefault(name);
}

// ---- colour arithmetic -----------------------------------------------------------

export interface RgbColor {
  r: number;
  g: number;
  b: number;
}

const HEX_DIGITS = /^(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

/**
 * Channels of "#rrggbb" or "#rgb" (the "#" is optional; "abc" reads as
 * "aabbcc"). Null for any other text, so that a colour a person wrote by hand
 * ("red", say) never turns into numbers that are not colours.
 */
export function parseHexColor(text: string): RgbColor | null {
  if (typeof text !== 'string') return null;
  let digits = text.startsWith('#') ? text.slice(1) : text;
  if (!HEX_DIGITS.test(digits)) return null;
  if (digits.length === 3) digits = [...digits].map((d) => d + d).join('');
  const n = parseInt(digits, 16);
  return { r: (n >> 16) & 0xff, g: (n >> 8) & 0xff, b: n & 0xff };
}

// A channel times a fraction can land a hair below an exact half in floating
// point (5 × (1 − 0.9) gives 0.4999999999999999); the channel is first
// rounded to a precision far finer than a step, so that a half rounds up.
function channelHex(value: number): string {
  const exact = Math.round(value * 1e6) / 1e6;
  const n = Math.min(255, Math.max(0, Math.floor(exact + 0.5)));
  return n.toString(16).padStart(2, '0');
}

/** "#rrggbb" in lower case; each channel rounded (halves upward) and kept within 0..255. */
export function toHexColor({ r, g, b }: RgbColor): string {
  return `#${channelHex(r)}${channelHex(g)}${channelHex(b)}`;
}

/** Each channel multiplied by (1 − t); null when the colour is not a hex colour. */
export function darkenColor(colour: string, t: number): string | null {
  const c = parseHexColor(colour);
  if (!c) return null;
  const f = 1 - t;
  return toHexColor({ r: c.r * f, g: c.g * f, b: c.b * f });
}

/** Each channel moved towards 255 by the fraction t; null when the colour is not a hex colour. */
export function lightenColor(colour: string, t: number): string | null {
  const c = parseHexColor(colour);
  if (!c) return null;
  return toHexColor({ r: c.r + (255 - c.r) * t, g: c.g + (255 - c.g) * t, b: c.b + (255 - c.b) * t });
}

// ---- contrast ------------------------------------------------------------------------

function channelLinear(c: number): number {
  const s = c / 255;
  return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
}

/** The relative luminance of a hex colour (0 black .. 1 white); null for any other text. */
export function relativeLuminance(colour: string): number | null {
  const c = parseHexColor(colour);
  if (!c) return null;
  return 0.2126 * channelLinear(c.r) + 0.7152 * channelLinear(c.g) + 0.0722 * channelLinear(c.b);
}

/** The contrast ratio of two hex colours (1 .. 21); null when either is no hex colour. */
export function contrastRatio(a: string, b: string): number | null {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  if (la === null || lb === null) return null;
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// A surface darker than this reads better with light text than with dark.
const DARK_SURFACE = 0.18;

function isDark(colour: string): boolean {
  return (relativeLuminance(colour) ?? 1) < DARK_SURFACE;
}

function meets(colour: string, surfaces: readonly string[], ratio: number): boolean {
  return surfaces.every((s) => (contrastRatio(colour, s) ?? ratio) >= ratio);
}

/**
 * The colour itself when it reaches `ratio` against every surface; else the
 * colour moved step by step towards black (on light surfaces) or white (on
 * dark ones) until it does. Black on a light surface and white on a dark one
 * always do, so a colour too light to be read turns dark.
 */
export function readableOn(colour: string, surfaces: readonly string[], ratio = MIN_TEXT_CONTRAST): string {
  const known = surfaces.filter((s) => relativeLuminance(s) !== null);
  if (parseHexColor(colour) === null || known.length === 0 || meets(colour, known, ratio)) return colour;
  const mean = known.reduce((sum, s) => sum + (relativeLuminance(s) ?? 0), 0) / known.length;
  const towardsWhite = mean < DARK_SURFACE;
  for (let step = 1; step <= 100; step++) {
    const t = step / 100;
    const moved = (towardsWhite ? lightenColor(colour, t) : darkenColor(colour, t))!;
    if (meets(moved, known, ratio)) return moved;
  }
  return towardsWhite ? '#ffffff' : '#000000';
}

/**
 * The light accent of an accent: the accent lightened by 0.88 wherever the
 * accent reads on it. Where it does not, it is derived for contrast: on
 * dark surfaces (the accent background darker than the text) a deep shade
 * of the accent, which suits a dark theme and keeps the accent readable; on
 * light ones the accent lightened further. When neither reaches the
 * contrast, the lightened accent stays and the text on it turns dark
 * (`accentOnLight`).
 */
export function accentLight(accent: string, background: string, text: string): string | null {
  const stated = lightenColor(accent, 0.88);
  if (stated === null) return null;
  if ((contrastRatio(accent, stated) ?? 0) >= MIN_TEXT_CONTRAST) return stated;
  const darkTheme = (relativeLuminance(background) ?? 1) < (relativeLuminance(text) ?? 0);
  if (darkTheme) {
    for (let t = 0.7; t <= 1.0001; t += 0.02) {
      const shade = darkenColor(accent, Math.min(1, t))!;
      if ((contrastRatio(accent, shade) ?? 0) >= MIN_TEXT_CONTRAST) return shade;
    }
  } else {
    for (let t = 0.89; t <= 1.0001; t += 0.01) {
      const tint = lightenColor(accent, Math.min(1, t))!;
      if ((contrastRatio(accent, tint) ?? 0) >= MIN_TEXT_CONTRAST) return tint;
    }
  }
  return stated;
}

/** The accent as text on its light accent: the accent, or a darker (lighter) form of it that reads. */
export function accentOnLight(accent: string, light: string): string | null {
  if (parseHexColor(accent) === null || parseHexColor(light) === null) return null;
  return readableOn(accent, [light]);
}

/**
 * Text on the accent: white, or the darker form of it that reads there. Only
 * the resting accent is judged: for some mid-light accents no colour reads
 * on both it and its darker hover shade, and the resting button is what the
 * writer reads.
 */
export function textOnAccent(accent: string): string | null {
  if (parseHexColor(accent) === null) return null;
  return readableOn('#ffffff', [accent]);
}

/**
 * The sixteen inline properties a set of overrides gives, and the derived
 * text colour on the light accent: each property's value, or null where the
 * inline property is to be removed so that the stylesheet's value shows. A
 * derived colour is computed only from a source that is a hex colour; from
 * any other override (only a hand-edited settings file holds one) the
 * stylesheet's derived value stays.
 *
 * Contrast: the primary, secondary and muted text colours are applied in the form
 * that reads on the theme's surfaces (`readableOn`), which is the stored
 * colour itself wherever that reads; the light accent is derived for
 * contrast where the lightening rule gives too little (`accentLight`).
 */
export function themeProperties(overrides: ThemeOverrides | null | undefined): [string, string | null][] {
  const effective = (key: string) => overrideOf(overrides, key) ?? themeDefault(key)!;
  const surfaces = TEXT_SURFACES.map(effective);
  const surfaceOverridden = TEXT_SURFACES.some((k) => overrideOf(overrides, k) !== null);
  const out: [string, string | null][] = THEME_PROPERTIES.map((key) => {
    const own = overrideOf(overrides, key);
    if (!(READABLE_TEXT as readonly string[]).includes(key)) return [key, own];
    // With neither the colour nor a surface overridden the stylesheet's
    // value (already readable) shows.
    if (own === null && !surfaceOverridden) return [key, null];
    // A theme without its own primary text gets one that reads well, not one
    // that only just passes: every other text is measured against it.
    if (own === null && key === '--qwl-text') return [key, readableOn(effective(key), surfaces, 7)];
    return [key, readableOn(own ?? effective(key), surfaces)];
  });
  const accent = overrideOf(overrides, '--qwl-accent');
  const light = accent === null ? null : accentLight(accent, effective('--qwl-bg'), effective('--qwl-text'));
  for (const d of DERIVED_THEME_PROPERTIES) {
    const source = overrideOf(overrides, d.source);
    let value: string | null;
    if (d.rule === 'text') {
      // Also when only a surface changed: the stylesheet's colour may not read there.
      const colour = source ?? (surfaceOverridden ? themeDefault(d.source)! : null);
      // The accent is read on its light form too (active tabs, selected rows);
      // the light danger is no place for danger text in a dark theme.
      const ownLight = d.source === '--qwl-accent' ? (accent === null ? STYLESHEET_COLOURS['--qwl-accent-light'] : light) : null;
      value = colour === null || parseHexColor(colour) === null ? null : readableOn(colour, ownLight === null ? surfaces : [...surfaces, ownLight]);
    } else if (source === null) value = null;
    else if (d.key === '--qwl-accent-light') value = light;
    else if (d.rule === 'readable') value = light === null ? null : accentOnLight(source, light);
    else if (d.rule === 'on') value = d.t === 0 ? textOnAccent(source) : textOnAccent(darkenColor(source, d.t) ?? source);
    else value = d.rule === 'darken' ? darkenColor(source, d.t) : lightenColor(source, d.t);
    out.push([d.key, value]);
  }
  return out;
}

/**
 * Every theme colour in effect for a set of overrides: the inline value
 * where one is written, else the stylesheet's value.
 */
export function themeColours(overrides: ThemeOverrides | null | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of THEME_PROPERTIES) out[key] = STYLESHEET_COLOURS[key] ?? themeDefault(key)!;
  for (const d of DERIVED_THEME_PROPERTIES) out[d.key] = STYLESHEET_COLOURS[d.key];
  for (const [key, value] of themeProperties(overrides)) if (value !== null) out[key] = value;
  return out;
}

/**
 * Writes the theme to this window's root element: each override exactly as
 * stored, the derived colours of the overridden sources, and removal of every
 * other one of the sixteen properties. Keys outside the twelve are ignored.
 */
export function applyTheme(overrides: ThemeOverrides | null | undefined): void {
  if (typeof document === 'undefined' || !document.documentElement) return;
  const style = document.documentElement.style;
  for (const [key, value] of themeProperties(overrides)) {
    if (value === null) style.removeProperty(key);
    else style.setProperty(key, value);
  }
  // The browser's own parts (check boxes, the open list of a select, date
  // pickers) follow the theme's lightness.
  if (themeIsDark(overrides)) style.setProperty('color-scheme', 'dark');
  else style.removeProperty('color-scheme');
}

/** Whether a theme's background is dark (a value that is no hex colour counts as light). */
export function themeIsDark(overrides: ThemeOverrides | null | undefined): boolean {
  const background = overrideOf(overrides, '--qwl-bg-warm');
  return background !== null && parseHexColor(background) !== null && isDark(background);
}

/**
 * A colour of the writer's own (a custom status, say) as text on this
 * window's surfaces: the colour itself where it reads, else the nearest form
 * of it that does. The surfaces are read from the root element as they are
 * now; without a document, or for a colour that is no hex colour, the colour
 * as it is.
 */
export function readableOnPage(colour: string): string {
  if (typeof document === 'undefined' || !document.documentElement || parseHexColor(colour) === null) return colour;
  const root = getComputedStyle(document.documentElement);
  const surfaces = TEXT_SURFACES.map((k) => root.getPropertyValue(k).trim()).filter((c) => parseHexColor(c) !== null);
  return surfaces.length === 0 ? colour : readableOn(colour, surfaces);
}

// ---- other open windows ----------------------------------------------------------

// Windows of the application share one origin, so a broadcast channel reaches
// every other open window (never the sender). Each window that loads this
// module (the root layout does, in every window) applies what arrives.
const THEME_CHANNEL = 'qwl-theme';
let channel: BroadcastChannel | null = null;

function themeChannel(): BroadcastChannel | null {
  if (channel) return channel;
  if (typeof document === 'undefined' || typeof BroadcastChannel === 'undefined') return null;
  try {
    channel = new BroadcastChannel(THEME_CHANNEL);
  } catch {
    return null;
  }
  channel.onmessage = (event: MessageEvent) => {
    const data = event.data as unknown;
    if (data && typeof data === 'object' && !Array.isArray(data)) applyTheme(data as ThemeOverrides);
  };
  // A listener must never keep a test process (or anything else) alive.
  (channel as unknown as { unref?: () => void }).unref?.();
  return channel;
}

themeChannel();

/** Applies the theme in this window and in every other open window of the application. */
export function applyThemeEverywhere(overrides: ThemeOverrides): void {
  applyTheme(overrides);
  try {
    themeChannel()?.postMessage({ ...overrides });
  } catch (error) {
    console.warn('[theme] other windows could not be told:', error);
  }
}
