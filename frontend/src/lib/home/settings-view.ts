// The rows of the home page's Settings view: what each list offers (shown
// text and stored value) and the hints under the controls.
import type { AppSettings } from '$lib/settings';
import { SETTINGS_DEFAULTS, uiScaleFactor } from '$lib/settings';

export interface Choice<T> {
  label: string;
  value: T;
}

export const SPELL_LANGUAGES: Choice<string>[] = [
  { label: 'English (US)', value: 'en_US' },
  { label: 'English (UK)', value: 'en_GB' }
];

export const TEXT_SIZES: Choice<number>[] = [
  { label: 'Smaller', value: 0.85 },
  { label: 'Small', value: 0.95 },
  { label: 'Normal', value: 1 },
  { label: 'Large', value: 1.1 },
  { label: 'Larger', value: 1.25 },
  { label: 'Extra Large', value: 1.4 }
];

export const TEXT_WIDTHS: Choice<string>[] = [
  { label: 'Narrow', value: 'narrow' },
  { label: 'Regular', value: 'regular' },
  { label: 'Wide', value: 'wide' }
];

export const LENGTH_UNITS: Choice<string>[] = [
  { label: 'Inches (in)', value: 'in' },
  { label: 'Millimetres (mm)', value: 'mm' }
];

export const PROJECTS_FOLDER_DIALOG_TITLE = 'Choose where to store your projects';

export const HINTS = {
  textSize:
    'Scales the entire interface — sidebars, menus, panels, and the editor — relative to the default. Applies instantly to this window; other open windows update next time they load.',
  textWidth:
    'How wide the writing column is on the editor page. Narrow keeps lines short for easy reading; Regular gives a bit more room; Wide fills more of the screen. Takes effect next time you open a manuscript.',
  chapterTabs:
    'When on, a tab bar shows the chapters you have open in the editor, so you can switch between them. When off (the default), the tab bar is hidden and you navigate chapters from the sidebar. Takes effect next time you open a manuscript.',
  typingSounds:
    'Plays a sound as you type in the editor. Pick a sound set, or Off for silence. Takes effect next time you open a manuscript.',
  noSoundSets: 'No sound sets are installed yet.',
  volume: 'How loud the typing sounds are. Applies to every sound set.',
  typewriter:
    'Keeps the cursor vertically centered on screen as you type, like a typewriter. The page scrolls to keep your writing position in the middle of the editor.',
  smartQuotes:
    'When off (the default), straight quotes you type are converted to curly “ ” and ‘ ’ as you go, the way Word and Google Docs do it. Turn on to keep straight quotes exactly as typed. Existing text is never changed either way.',
  capitalisation:
    'When off (the default), the first letter after a full stop, question mark or exclamation mark is capitalised as you type, and a lone “i” becomes “I” (including i\'m, i\'ll, etc.). Turn on to type exactly what you press. Existing text is never changed either way.',
  kanban:
    'When on, kanban cards show only the first line of their text, truncated to fit. When off (the default), the whole card contents are shown.',
  backups:
    'How often to automatically back up the project while writing. Set to 0 to disable automatic backups. Backups are stored in a "backups" folder next to your project file.',
  backupsLocation: 'Backups location: ',
  backupsPruning: 'Backups within 7 days are kept in full. Older backups are pruned to 1 per day.',
  measurementUnit: 'Used for margins, trim sizes, and header/footer insets throughout the formatting system.'
} as const;

/** The values the view shows: each stored key, or its default. */
export interface SettingsViewValues {
  spellLanguage: string;
  uiScale: number;
  editorWidth: string;
  showChapterTabs: boolean;
  keySoundSet: string;
  keySoundVolume: number;
  typewriterMode: boolean;
  disableSmartQuotes: boolean;
  disableAutoCapitalize: boolean;
  kanbanTruncateCards: boolean;
  backupInterval: number;
  formatLengthUnit: string;
  projectsDir: string | null;
}

function pick<T>(value: unknown, kind: 'string' | 'number' | 'boolean', fallback: T): T {
  return typeof value === kind ? (value as T) : fallback;
}

export function settingsViewValues(settings: AppSettings): SettingsViewValues {
  const d = SETTINGS_DEFAULTS;
  return {
    spellLanguage: pick(settings.spellLanguage, 'string', d.spellLanguage as string),
    // Read as the window reads it at load: a numeric text counts, 0 or junk is 1.
    uiScale: uiScaleFactor(settings.uiScale),
    editorWidth: pick(settings.editorWidth, 'string', d.editorWidth as string),
    showChapterTabs: pick(settings.showChapterTabs, 'boolean', d.showChapterTabs as boolean),
    keySoundSet: pick(settings.keySoundSet, 'string', d.keySoundSet as string) || 'off',
    keySoundVolume: pick(settings.keySoundVolume, 'number', d.keySoundVolume as number),
    typewriterMode: pick(settings.typewriterMode, 'boolean', d.typewriterMode as boolean),
    disableSmartQuotes: pick(settings.disableSmartQuotes, 'boolean', d.disableSmartQuotes as boolean),
    disableAutoCapitalize: pick(settings.disableAutoCapitalize, 'boolean', d.disableAutoCapitalize as boolean),
    kanbanTruncateCards: pick(settings.kanbanTruncateCards, 'boolean', d.kanbanTruncateCards as boolean),
    backupInterval: pick(settings.backupInterval, 'number', d.backupInterval as number),
    formatLengthUnit: pick(settings.formatLengthUnit, 'string', d.formatLengthUnit as string),
    projectsDir: typeof settings.projectsDir === 'string' && settings.projectsDir !== '' ? settings.projectsDir : null
  };
}

/** The volume as the slider shows it: "50%". */
export function volumePercent(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}
