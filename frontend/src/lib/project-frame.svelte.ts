// What the project layout knows about the open project and shares with the
// pages inside it: the file, its books and the active book.
import { getContext, setContext } from 'svelte';
import { getActiveBook, listBooks } from '$lib/api';

export interface Book {
  id: number;
  title: string;
  [field: string]: unknown;
}

export class ProjectFrame {
  filename = $state('');
  filepath = $state('');
  books = $state<Book[]>([]);
  activeBook = $state<Book | null>(null);
  /** True once the project is open and its books are loaded. */
  ready = $state(false);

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

const KEY = Symbol('project-frame');

export function provideProjectFrame(frame: ProjectFrame): ProjectFrame {
  return setContext(KEY, frame);
}

/** The frame of the project layout around the calling page (undefined outside it). */
export function projectFrame(): ProjectFrame | undefined {
  return getContext<ProjectFrame | undefined>(KEY);
}
