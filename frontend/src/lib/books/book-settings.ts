// The book settings page's fields, its language list and the timers that
// save each field on its own a moment after the writer stops typing in it.
import { getActiveBook, getBookCover, getBookSetting, renameBook, setBookSetting, type CoverRecord } from '$lib/api';
import { notifyBooksUpdated } from '$lib/windows';

export const SAVE_DELAY_MS = 400;

/** The key under which the page keeps the book's title among its fields. */
export const TITLE_FIELD = 'title';

export interface BookField {
  /** The book-scoped setting key, or TITLE_FIELD for the book's own title. */
  key: string;
  label: string;
  control: 'text' | 'select' | 'textarea';
  placeholder?: string;
}

export function bookFields(year: number = new Date().getFullYear()): BookField[] {
  return [
    { key: TITLE_FIELD, label: 'Book Title', control: 'text', placeholder: 'The title of your book' },
    { key: 'author_name', label: 'Author Name', control: 'text', placeholder: 'Your name as it appears on the cover' },
    { key: 'subtitle', label: 'Subtitle', control: 'text', placeholder: 'Optional subtitle' },
    { key: 'series_name', label: 'Series Name', control: 'text', placeholder: 'e.g. "The Saltmarsh Chronicles"' },
    { key: 'series_number', label: 'Book Number', control: 'text', placeholder: 'e.g. "1" or "Book Three"' },
    { key: 'publisher', label: 'Publisher', control: 'text', placeholder: 'Publishing imprint or self-published' },
    { key: 'isbn', label: 'ISBN', control: 'text', placeholder: '978-0-000000-00-0' },
    { key: 'copyright_year', label: 'Copyright Year', control: 'text', placeholder: String(year).padStart(4, '0') },
    { key: 'language', label: 'Language', control: 'select' },
    { key: 'description', label: 'Description', control: 'textarea', placeholder: 'Short book blurb (used in EPUB metadata)' }
  ];
}

/** The book-scoped keys of the page (every field but the title). */
export const SETTING_KEYS = bookFields()
  .map((f) => f.key)
  .filter((k) => k !== TITLE_FIELD);

export const LANGUAGES: [code: string, label: string][] = [
  ['en', 'English'],
  ['en-US', 'English (United States)'],
  ['en-GB', 'English (United Kingdom)'],
  ['en-AU', 'English (Australia)'],
  ['en-CA', 'English (Canada)'],
  ['en-NZ', 'English (New Zealand)'],
  ['fr', 'French'],
  ['fr-CA', 'French (Canada)'],
  ['de', 'German'],
  ['es', 'Spanish'],
  ['es-MX', 'Spanish (Latin America)'],
  ['it', 'Italian'],
  ['pt', 'Portuguese'],
  ['pt-BR', 'Portuguese (Brazil)'],
  ['nl', 'Dutch'],
  ['pl', 'Polish'],
  ['sv', 'Swedish'],
  ['da', 'Danish'],
  ['no', 'Norwegian'],
  ['fi', 'Finnish'],
  ['is', 'Icelandic'],
  ['cs', 'Czech'],
  ['sk', 'Slovak'],
  ['hu', 'Hungarian'],
  ['ro', 'Romanian'],
  ['el', 'Greek'],
  ['ru', 'Russian'],
  ['uk', 'Ukrainian'],
  ['tr', 'Turkish'],
  ['ar', 'Arabic'],
  ['he', 'Hebrew'],
  ['hi', 'Hindi'],
  ['bn', 'Bengali'],
  ['id', 'Indonesian'],
  ['ms', 'Malay'],
  ['th', 'Thai'],
  ['vi', 'Vietnamese'],
  ['ja', 'Japanese'],
  ['ko', 'Korean'],
  ['zh', 'Chinese'],
  ['zh-Hans', 'Chinese (Simplified)'],
  ['zh-Hant', 'Chinese (Traditional)']
];

/** "English (United States) (en-US)". */
export function languageOptionLabel(code: string, label: string): string {
  return `${label} (${code})`;
}

export interface LoadedBookSettings {
  bookId: number;
  values: Record<string, string>;
  cover: CoverRecord | null;
}

/** The active book, every field's stored value (null as empty text) and the cover, read at once. */
export async function loadBookSettings(): Promise<LoadedBookSettings> {
  const [book, cover, ...stored] = await Promise.all([
    getActiveBook(),
    getBookCover(),
    ...SETTING_KEYS.map((key) => getBookSetting(key))
  ]);
  const values: Record<string, string> = { [TITLE_FIELD]: book.title ?? '' };
  SETTING_KEYS.forEach((key, i) => (values[key] = stored[i] ?? ''));
  return { bookId: book.id, values, cover: cover ?? null };
}

/**
 * Stores one field: the title renames the book (trimmed; an empty one is
 * never sent) and tells the switcher; every other field is stored exactly as
 * typed, a cleared field as the empty text. Resolves to whether anything was
 * sent.
 */
export async function saveBookField(bookId: number, key: string, value: string): Promise<boolean> {
  if (key === TITLE_FIELD) {
    const title = value.trim();
    if (title === '') return false;
    await renameBook(bookId, title);
    notifyBooksUpdated();
    return true;
  }
  await setBookSetting(key, value);
  return true;
}

/**
 * One timer per key: each change of a key restarts its own timer, and when
 * it fires the key's latest value is saved. Typing in one field never delays
 * another. A save that rejects or resolves to false failed: its key is
 * listed by `failedKeys` until a later save of that key succeeds.
 */
export class DebouncedSaves {
  private waiting = new Map<string, { timer: ReturnType<typeof setTimeout>; value: string }>();
  private running = new Set<Promise<void>>();
  private failed = new Set<string>();

  constructor(
    private readonly save: (key: string, value: string) => Promise<unknown>,
    private readonly delay: number = SAVE_DELAY_MS
  ) {}

  schedule(key: string, value: string): void {
    const previous = this.waiting.get(key);
    if (previous) clearTimeout(previous.timer);
    const timer = setTimeout(() => void this.fire(key), this.delay);
    this.waiting.set(key, { timer, value });
  }

  /** True while `key` waits for its timer. */
  isWaiting(key: string): boolean {
    return this.waiting.has(key);
  }

  private fire(key: string): Promise<void> {
    const entry = this.waiting.get(key);
    if (!entry) return Promise.resolve();
    clearTimeout(entry.timer);
    this.waiting.delete(key);
    // The save reports its own failures to the writer; here they are only kept.
    const run: Promise<void> = this.save(key, entry.value)
      .then(
        (result) => result !== false,
        () => false
      )
      .then((stored) => {
        if (stored) this.failed.delete(key);
        else this.failed.add(key);
      })
      .finally(() => this.running.delete(run));
    this.running.add(run);
    return run;
  }

  /** Saves every waiting key now and waits for every save under way. */
  async flush(): Promise<void> {
    for (const key of [...this.waiting.keys()]) void this.fire(key);
    await Promise.allSettled([...this.running]);
  }

  /** The keys whose last save failed. */
  failedKeys(): string[] {
    return [...this.failed];
  }

  /** Forgets every waiting key without saving it. */
  cancel(): void {
    for (const { timer } of this.waiting.values()) clearTimeout(timer);
    this.waiting.clear();
    this.failed.clear();
  }
}
