// The Themes view's state apart from its drawing: which template the selector
// shows and the overrides being edited, how they start from the settings
// file, what each action makes of them, and how they are saved.
import { changeSettings, type AppSettings, type ThemeOverrides } from '$lib/settings';
import { CUSTOM_THEME_ID, findThemePreset, THEME_PROPERTIES } from '$lib/theme';

export const THEMES_TEXT = {
  title: 'Themes',
  subtitle: 'Override the interface colours. Changes apply instantly across every window and are saved automatically.',
  warning: 'With great power comes great responsibility. Select your colours wisely...',
  template: 'Template theme',
  hintBefore: 'Pick a ready-made theme, or choose',
  hintBold: 'Custom',
  hintAfter: 'to fine-tune every colour. Custom starts from whatever template is currently applied.',
  resetAll: 'Reset all to defaults',
  reset: '↺',
  resetTitle: 'Reset to default',
  note: 'Note: some screens still use fixed colours and may not fully follow custom themes yet.',
  preview: 'Live preview'
} as const;

export interface ThemeEditorState {
  /** A preset id or "custom". */
  selected: string;
  overrides: ThemeOverrides;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * Where the view starts from the settings: the stored overrides (every key
 * kept, also those no theme uses), and the stored template; without one,
 * "custom" when there are overrides, else "default". A stored id that names
 * no preset counts as "default".
 */
export function themeEditorStart(settings: AppSettings): ThemeEditorState {
  const overrides: ThemeOverrides = isObject(settings.themeOverrides) ? { ...(settings.themeOverrides as ThemeOverrides) } : {};
  const stored = typeof settings.themePreset === 'string' ? settings.themePreset : '';
  let selected: string;
  if (stored === '') selected = Object.keys(overrides).length > 0 ? CUSTOM_THEME_ID : 'default';
  else if (stored === CUSTOM_THEME_ID || findThemePreset(stored)) selected = stored;
  else selected = 'default';
  return { selected, overrides };
}

/**
 * The overrides after choosing a selector option: a copy of the preset's
 * ({} for "default" or an id that names no preset), or, for "custom", the
 * ones in effect now, so that custom editing starts from what is applied.
 */
export function overridesForChoice(id: string, current: ThemeOverrides): ThemeOverrides {
  if (id === CUSTOM_THEME_ID) return { ...current };
  return { ...(findThemePreset(id)?.overrides ?? {}) };
}

/** True when the property has a colour of its own (a non-empty text). */
export function hasOverride(overrides: ThemeOverrides, key: string): boolean {
  const value = Object.prototype.hasOwnProperty.call(overrides, key) ? overrides[key] : undefined;
  return typeof value === 'string' && value !== '';
}

/** How many of the editable colours are overridden. */
export function overriddenCount(overrides: ThemeOverrides): number {
  return THEME_PROPERTIES.filter((key) => hasOverride(overrides, key)).length;
}

/**
 * One read-modify-write of settings.json that stores what `current` gives at
 * the moment the write runs (a later edit that was waiting is not lost).
 */
export function saveThemeChoice(current: () => ThemeEditorState): Promise<boolean> {
  return changeSettings((settings) => {
    const state = current();
    settings.themeOverrides = { ...state.overrides };
    settings.themePreset = state.selected;
  });
}
