// The texts of the comparison library's works as the two Comparative Works
// views show them, and the home page's two-click removal.
import { formatCount } from '$lib/numbers';
import type { LibraryBookSummary } from './analysis-panel.svelte';

/** The drop-down entry: title, " by " and the author when there is one, " (yours)" for the user's works. */
export function workOptionText(book: Pick<LibraryBookSummary, 'title' | 'author' | 'origin'>): string {
  return `${book.title}${book.author ? ` by ${book.author}` : ''}${book.origin === 'user' ? ' (yours)' : ''}`;
}

const words = (book: Partial<Pick<LibraryBookSummary, 'wordCount'>>) => formatCount(typeof book.wordCount === 'number' ? book.wordCount : 0);

/** The card's line: words and the date part of the import time. */
export function workCardLine(book: Partial<Pick<LibraryBookSummary, 'wordCount' | 'importedAt'>>): string {
  const date = (book.importedAt ?? '').split(' ')[0];
  return `${words(book)} words · imported ${date}`;
}

/** The home page's line under one of the user's works. */
export function userWorkLine(book: Pick<LibraryBookSummary, 'wordCount'>): string {
  return `Derived statistics from your own manuscript (${words(book)} words). Stored locally on this machine only.`;
}

export const DISARM_MS = 4000;

/**
 * The remove buttons of the home page: a first click arms one (disarming any
 * other) for four seconds; a click on the armed one confirms.
 */
export class RemovalArming {
  armed: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly changed: (armed: string | null) => void) {}

  /** True when the click confirms the removal of `id`. */
  click(id: string): boolean {
    this.stop();
    if (this.armed === id) {
      this.set(null);
      return true;
    }
    this.set(id);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set(null);
    }, DISARM_MS);
    return false;
  }

  dispose(): void {
    this.stop();
  }

  private set(id: string | null): void {
    this.armed = id;
    this.changed(id);
  }

  private stop(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
