// The books of a series as the switcher and the series manager show them,
// and the steps that change them. Each step tells the rest of the window
// what changed through the window events "qwl-books-updated" (the list, a
// title or the order) and "qwl-book-changed" (the active book).
import { createBook, deleteBook, getActiveBook, getProjectSetting, listBooks, renameBook, reorderBooks, setActiveBook, setProjectSetting } from '$lib/api';
import { notifyBookChanged, notifyBooksUpdated } from '$lib/windows';

export interface BookRow {
  id: number;
  title: string;
  sort_order: number;
  chapter_count: number;
  created_at: string;
}

export const SERIES_TITLE_KEY = 'series_title';
const SHORT_TITLE_UNITS = 20;

/** The switcher's label: the title, "Book" without one, cut to 20 UTF-16 units with "…". */
export function shortBookTitle(title: string | null | undefined): string {
  const text = title ?? '';
  if (text === '') return 'Book';
  if (text.length <= SHORT_TITLE_UNITS) return text;
  return text.slice(0, SHORT_TITLE_UNITS).trimEnd() + '…';
}

/** The switcher's hover text. */
export function bookTitleHover(title: string | null | undefined): string {
  return title ? title : 'Switch book';
}

/** "1 chapter", "3 chapters". */
export function chapterCountLabel(n: number): string {
  return `${n} chapter${n === 1 ? '' : 's'}`;
}

/** The series manager's delete confirmation accepts the word with spaces around it and in any case. */
export function seriesDeleteConfirmed(text: string): boolean {
  return text.trim().toLowerCase() === 'delete';
}

/** The ids with the book at `index` swapped with its neighbour (`delta` -1 or +1); null at either end. */
export function movedIds(ids: number[], index: number, delta: -1 | 1): number[] | null {
  const other = index + delta;
  if (index < 0 || index >= ids.length || other < 0 || other >= ids.length) return null;
  const next = [...ids];
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

function asBooks(value: unknown): BookRow[] {
  return Array.isArray(value) ? (value as BookRow[]) : [];
}

export interface SeriesState {
  books: BookRow[];
  activeId: number | null;
  seriesTitle: string;
}

/** The books, the active book's id and the stored series name (absent counts as empty). */
export async function loadSeries(): Promise<SeriesState> {
  const [books, active, title] = await Promise.all([listBooks(), getActiveBook(), getProjectSetting(SERIES_TITLE_KEY)]);
  const id = (active as BookRow | null)?.id;
  return { books: asBooks(books), activeId: typeof id === 'number' ? id : null, seriesTitle: typeof title === 'string' ? title : '' };
}

/**
 * Waits for work that must reach the store before the active book changes
 * (book-scoped saves still waiting for their timer would otherwise land in
 * the next book).
 */
export type SettlePending = () => Promise<void>;

const nothingPending: SettlePending = () => Promise.resolve();

/** Makes `bookId` the active book and tells the window. */
export async function switchBook(bookId: number, settle: SettlePending = nothingPending): Promise<void> {
  await settle();
  await setActiveBook(bookId);
  notifyBookChanged();
}

export async function moveBook(ids: number[], index: number, delta: -1 | 1): Promise<boolean> {
  const next = movedIds(ids, index, delta);
  if (next === null) return false;
  await reorderBooks(next);
  notifyBooksUpdated();
  return true;
}

/** Renames with the trimmed title; an empty one changes nothing (resolves false). */
export async function renameBookTo(bookId: number, title: string): Promise<boolean> {
  const trimmed = title.trim();
  if (trimmed === '') return false;
  await renameBook(bookId, trimmed);
  notifyBooksUpdated();
  return true;
}

export async function removeBook(book: BookRow, wasActive: boolean, settle: SettlePending = nothingPending): Promise<void> {
  if (wasActive) await settle();
  await deleteBook(book.id);
  notifyBooksUpdated();
  if (wasActive) notifyBookChanged();
}

/** Saves the series name (trimmed) when it is not empty. */
export async function saveSeriesTitle(name: string): Promise<void> {
  const trimmed = name.trim();
  if (trimmed === '') return;
  await setProjectSetting(SERIES_TITLE_KEY, trimmed);
}

/** Saves the series name, adds the book and makes it the active one; resolves to its id. */
export async function addBookToSeries(title: string, seriesName: string, settle: SettlePending = nothingPending): Promise<number> {
  await saveSeriesTitle(seriesName);
  const id = await createBook(title.trim());
  await settle();
  await setActiveBook(id);
  notifyBooksUpdated();
  notifyBookChanged();
  return id;
}
