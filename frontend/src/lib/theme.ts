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
  { key: '--qwl-bg-hover', source: '--qwl-bg-active', rule: 'darken', t: 0.06 }
] as const;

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

/**
 * The sixteen inline properties a set of overrides gives: each property's
 * value, or null where the inline property is to be removed so that the
 * stylesheet's value shows. A derived colour is computed only from a source
 * that is a hex colour; from any other override (only a hand-edited settings
 * file holds one) the stylesheet's derived value stays.
 */
export function themeProperties(overrides: ThemeOverrides | null | undefined): [string, string | null][] {
  const out: [string, string | null][] = THEME_PROPERTIES.map((key) => [key, overrideOf(overrides, key)]);
  for (const d of DERIVED_THEME_PROPERTIES) {
    const source = overrideOf(overrides, d.source);
    const value = source === null ? null : d.rule === 'darken' ? darkenColor(source, d.t) : lightenColor(source, d.t);
    out.push([d.key, value]);
  }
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
