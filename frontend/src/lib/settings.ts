// The application-wide preferences in settings.json, in the application data
// folder. The file is one JSON object, read and written whole: two-space
// indentation, no final line break, keys in the order the file already has
// them (a new key goes at the end). Nothing is cached; every reader goes to
// the file and every change is one read-modify-write of the whole of it.
import { call_command } from '$lib/api/call';
import { show_toast } from '$lib/toast';
import { exists, readFile, readTextFile, writeFile, writeTextFile } from '$lib/shell';
import { errorText } from '$lib/error-text';

export const SETTINGS_FILE = 'settings.json';
/** Where a file that could not be understood is kept before it is replaced. */
export const SETTINGS_BACKUP_FILE = 'settings.json.bak';

export type ThemeOverrides = Record<string, string>;

export interface AppSettings {
  projectsDir?: string;
  projectOrder?: string[];
  spellLanguage?: string;
  uiScale?: number;
  editorWidth?: string;
  showChapterTabs?: boolean;
  keySoundSet?: string;
  keySoundVolume?: number;
  typewriterMode?: boolean;
  disableSmartQuotes?: boolean;
  disableAutoCapitalize?: boolean;
  kanbanTruncateCards?: boolean;
  backupInterval?: number;
  formatLengthUnit?: string;
  themePreset?: string;
  themeOverrides?: ThemeOverrides;
  leftPanelWidth?: number;
  rightPanelWidth?: number;
  formatSidebarWidth?: number;
  formatClipboard?: Record<string, unknown>;
  /** Keys this version does not know are kept as they are. */
  [key: string]: unknown;
}

/** What the Settings view shows for a key the file does not hold. */
export const SETTINGS_DEFAULTS = {
  spellLanguage: 'en_US',
  uiScale: 1,
  editorWidth: 'regular',
  showChapterTabs: false,
  keySoundSet: 'off',
  keySoundVolume: 0.5,
  typewriterMode: false,
  disableSmartQuotes: false,
  disableAutoCapitalize: false,
  kanbanTruncateCards: false,
  backupInterval: 60,
  formatLengthUnit: 'in'
} as const;

/** The file's exact text for a settings object. */
export function formatSettings(settings: AppSettings): string {
  return JSON.stringify(settings, null, 2);
}

export interface ParsedSettings {
  settings: AppSettings;
  /**
   * True when the file holds text that is not a JSON object (garbage, null,
   * an array): it reads as empty, and is kept aside before it is replaced.
   */
  damaged: boolean;
}

/** Reads the file's text (null when there is no file or it cannot be read). */
export function parseSettings(text: string | null): ParsedSettings {
  if (text === null || text.trim() === '') return { settings: {}, damaged: false };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { settings: {}, damaged: true };
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return { settings: {}, damaged: true };
  return { settings: value as AppSettings, damaged: false };
}

// The folder must exist before the file can be written in it; a failure here
// fails the whole read or write (the caller must not get defaults instead).
async function ensureAppDataDir(): Promise<void> {
  await call_command<string>('ensure_app_data_dir', {});
}

async function readSettingsText(): Promise<string | null> {
  try {
    return await readTextFile(SETTINGS_FILE, 'AppData');
  } catch {
    // Missing or unreadable: every key takes its default.
    return null;
  }
}

// A file that is there but cannot be read as text (not UTF-8, say) reads as
// empty too, and is kept aside byte for byte before it is replaced.
async function keepUnreadableFileAside(): Promise<void> {
  if (!(await exists(SETTINGS_FILE, 'AppData'))) return;
  const bytes = await readFile(SETTINGS_FILE, 'AppData');
  await writeFile(SETTINGS_BACKUP_FILE, bytes, 'AppData');
}

/** The settings as stored; a fresh object on every call. */
export async function getSettings(): Promise<AppSettings> {
  await ensureAppDataDir();
  return parseSettings(await readSettingsText()).settings;
}

/** Writes the whole object as the new content of the file. */
export async function saveSettings(settings: AppSettings): Promise<void> {
  await ensureAppDataDir();
  await writeTextFile(SETTINGS_FILE, formatSettings(settings), 'AppData');
}

// Changes are serialised so that a key written by one change is never lost by
// another that read the file before it was written: within this window by a
// chain of promises, and across the windows of the application (one origin)
// by a named lock where the web view offers one.
let chain: Promise<unknown> = Promise.resolve();
const LOCK_NAME = 'qwl-settings-file';

function serialised<T>(task: () => Promise<T>): Promise<T> {
  const locks = typeof navigator !== 'undefined' ? (navigator as Navigator & { locks?: LockManager }).locks : undefined;
  const run = (): Promise<T> => (locks ? (locks.request(LOCK_NAME, task) as Promise<T>) : task());
  const result = chain.then(run, run);
  chain = result.catch(() => {});
  return result;
}

/**
 * One read-modify-write: reads the file, lets `change` set keys on the object
 * (or gives the keys to set), and writes it back whole. A file that could
 * not be read or understood is first copied to settings.json.bak; when that
 * copy fails, the file is left as it is and the change fails.
 */
export function updateSettings(change: Partial<AppSettings> | ((settings: AppSettings) => void)): Promise<AppSettings> {
  return serialised(async () => {
    await ensureAppDataDir();
    const text = await readSettingsText();
    const { settings, damaged } = parseSettings(text);
    if (typeof change === 'function') change(settings);
    else Object.assign(settings, change);
    if (text === null) await keepUnreadableFileAside();
    else if (damaged) await writeTextFile(SETTINGS_BACKUP_FILE, text, 'AppData');
    await writeTextFile(SETTINGS_FILE, formatSettings(settings), 'AppData');
    return settings;
  });
}

/** Tells the writer that a change was not saved; the caller keeps going. */
export function reportSettingsSaveFailure(error: unknown): void {
  console.error('[settings] saving failed:', error);
  show_toast(`Your settings could not be saved: ${errorText(error)}`, 'error');
}

/** `updateSettings` whose failure is shown to the writer; resolves to whether it was saved. */
export async function changeSettings(change: Partial<AppSettings> | ((settings: AppSettings) => void)): Promise<boolean> {
  try {
    await updateSettings(change);
    return true;
  } catch (error) {
    reportSettingsSaveFailure(error);
    return false;
  }
}

// ---- values as the interface reads them ---------------------------------------------

const NUMERIC_TEXT = /^\s*[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\s*$/;

/** A number, or a text that is one; NaN for anything else. */
export function numberValue(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && NUMERIC_TEXT.test(value)) return Number(value);
  return NaN;
}

/** The interface scale: the stored number, 1 when absent, zero, negative or not a number. */
export function uiScaleFactor(value: unknown): number {
  const n = numberValue(value);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

/** The root element's font size for a stored `uiScale` ("15.4px" for 1.1). */
export function rootFontSize(value: unknown): string {
  const px = 14 * uiScaleFactor(value);
  return `${Number(px.toFixed(4))}px`;
}

/** Sets this window's root font size from a stored `uiScale`. */
export function applyUiScale(value: unknown): void {
  if (typeof document === 'undefined') return;
  document.documentElement.style.fontSize = rootFontSize(value);
}

/** The backup interval field's text as whole minutes (0 when it is not a number or below 0). */
export function wholeMinutes(text: unknown): number {
  const n = numberValue(text);
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
}
