// The window's colours: stored theme overrides are written as inline custom
// properties of the root element. Every window applies them once, when its
// root layout starts; the Themes view applies each change in its own window.
import type { ThemeOverrides } from '$lib/settings';

const THEME_PREFIX = '--qwl-';

/** Sets each override on the root element; names outside the theme's are ignored. */
export function applyTheme(overrides: ThemeOverrides | null | undefined): void {
  if (typeof document === 'undefined' || !overrides || typeof overrides !== 'object') return;
  const root = document.documentElement.style;
  for (const [name, value] of Object.entries(overrides)) {
    if (!name.startsWith(THEME_PREFIX) || typeof value !== 'string') continue;
    root.setProperty(name, value);
  }
}
