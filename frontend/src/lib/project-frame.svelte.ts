// What the project layout knows about the open project and shares with the
// pages inside it: the file, its books and the active book.
import { getContext, setContext } from 'svelte';
import { getActiveBook, listBooks, setBackupInterval } from '$lib/api';
import { getSettings } from '$lib/settings';
import type { Book } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { Book };

export class ProjectFrame {
  filename = $state('');
  filepath = $state('');
  books = $state<Book[]>([]);
  activeBook = $state<Book | null>(null);
  /** True once the project is open and its books are loaded. */
  ready = $state(false);
  /** Why the project could not be opened, when it could not. */
  openError = $state<string | null>(null);
  /** Why there is no project file at the page's address to open (moved away, a folder), when there is none. */
  fileProblem = $state<string | null>(null);

  // Work that must reach the store before the active book changes: saves of
  // book-scoped settings still waiting for their timer would otherwise be
  // stored for the book switched to.
  private pending = new Set<() => Promise<void>>();

  /** Registers `settle` to run before every change of the active book; returns the function that removes it. */
  beforeBookChange(settle: () => Promise<void>): () => void {
    this.pending.add(settle);
    return () => {
      this.pending.delete(settle);
    };
  }

  /** Runs every registered settle step and waits for all of them (their failures are theirs to report). */
  async settlePending(): Promise<void> {
    await Promise.allSettled([...this.pending].map((settle) => settle()));
  }

  /** The project's name: the file name without its extension. */
  get name(): string {
    return this.filename.replace(/\.qwl$/, '');
  }

  /** Loads the book list and the active book again. */
  async reloadBooks(): Promise<void> {
    const [books, active] = await Promise.all([listBooks(), getActiveBook()]);
    this.books = Array.isArray(books) ? (books as Book[]) : [];
    this.activeBook = (active as Book | null) ?? null;
  }
}

/**
 * Gives the open project the backup interval the writer chose on the home
 * page. The interval lives in each project file, while the writer sets it once
 * in settings.json; without the key the project keeps its own. Any failure
 * leaves the project's interval as it was: backups are never a reason not to
 * open a manuscript. Resolves to the minutes sent, or null when none were.
 */
export async function pushBackupInterval(): Promise<number | null> {
  try {
    const minutes = (await getSettings()).backupInterval;
    if (typeof minutes !== 'number' || !Number.isFinite(minutes)) return null;
    const whole = Math.trunc(minutes);
    await setBackupInterval(whole);
    return whole;
  } catch (error) {
    console.warn('[layout] the backup interval could not be given to the project:', error);
    return null;
  }
}

// The file name of the project this window opened last. The back end keeps
// it open after the writer returns to the home page, which names it there.
let lastOpened: string | null = null;

export function rememberOpenedProject(filename: string | null): void {
  lastOpened = filename;
}

/** The file name of the project this window opened last, or null. */
export function lastOpenedProject(): string | null {
  return lastOpened;
}

const KEY = Symbol('project-frame');

export function provideProjectFrame(frame: ProjectFrame): ProjectFrame {
  return setContext(KEY, frame);
}

/** The frame of the project layout around the calling page (undefined outside it). */
export function projectFrame(): ProjectFrame | undefined {
  return getContext<ProjectFrame | undefined>(KEY);
}
