// @vitest-environment happy-dom
// The book switcher's label and the series manager against a recording fake
// host: the delete confirmation, adding a book (series name first, then the
// book, then making it active), switching, moving and the failures told.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED, BOOKS_UPDATED } from '$lib/windows';
import SeriesManager from './SeriesManager.svelte';
import { bookTitleHover, chapterCountLabel, movedIds, seriesDeleteConfirmed, shortBookTitle, type BookRow } from '$lib/books/books';

describe('switcher label', () => {
  // [title, label, hover]
  const cases: [string, string, string][] = [
    ['', 'Book', 'Switch book'],
    ['The Salt Road', 'The Salt Road', 'The Salt Road'],
    ['Exactly twenty chars', 'Exactly twenty chars', 'Exactly twenty chars'],
    // Cut to 20 units, the space before the cut removed.
    ['The Long Winter Day Ahead', 'The Long Winter Day…', 'The Long Winter Day Ahead'],
    ['The Long Winter Of Ice', 'The Long Winter Of I…', 'The Long Winter Of Ice'],
    // UTF-16 units: each of these takes two.
    ['📘📘📘📘📘📘📘📘📘📘📘', '📘📘📘📘📘📘📘📘📘📘…', '📘📘📘📘📘📘📘📘📘📘📘']
  ];
  it.each(cases)('%j shows %j', (title, label, hover) => {
    expect(shortBookTitle(title)).toBe(label);
    expect(bookTitleHover(title)).toBe(hover);
  });

  it('counts chapters and swaps neighbours', () => {
    expect([0, 1, 2].map(chapterCountLabel)).toEqual(['0 chapters', '1 chapter', '2 chapters']);
    expect(movedIds([1, 2, 3], 0, 1)).toEqual([2, 1, 3]);
    expect(movedIds([1, 2, 3], 2, -1)).toEqual([1, 3, 2]);
    expect(movedIds([1, 2, 3], 0, -1)).toBeNull();
    expect(movedIds([1, 2, 3], 2, 1)).toBeNull();
  });

  it.each([
    ['delete', true],
    ['  DELETE ', true],
    ['Delete', true],
    ['delet', false],
    ['delete it', false],
    ['', false]
  ])('the series delete confirmation of %j is %s', (text, ok) => {
    expect(seriesDeleteConfirmed(text)).toBe(ok);
  });
});

describe('series manager', () => {
  let host: FakeHost;
  let books: BookRow[];
  let active: number;
  let settings: Map<string, string>;
  let mounted: ReturnType<typeof mount> | null = null;
  let events: string[];
  const record = (name: string) => () => events.push(name);
  const onChanged = record(BOOK_CHANGED);
  const onUpdated = record(BOOKS_UPDATED);

  const book = (id: number, title: string, chapters = 1): BookRow => ({
    id,
    title,
    sort_order: id,
    chapter_count: chapters,
    created_at: '2026-01-01 00:00:00'
  });

  beforeEach(() => {
    books = [book(1, 'The Salt Road', 3)];
    active = 1;
    settings = new Map();
    events = [];
    window.addEventListener(BOOK_CHANGED, onChanged);
    window.addEventListener(BOOKS_UPDATED, onUpdated);
    host = new FakeHost().install();
    host
      .on('list_books', () => books)
      .on('get_active_book', () => books.find((b) => b.id === active))
      .on('get_project_setting', (a) => settings.get(a.key as string) ?? null)
      .on('set_project_setting', (a) => void settings.set(a.key as string, a.value as string))
      .on('create_book', (a) => {
        const b = book(books.length + 1, a.title as string);
        books.push(b);
        return b.id;
      })
      .on('set_active_book', (a) => void (active = a.bookId as number))
      .on('reorder_books', (a) => {
        const ids = a.ids as number[];
        books = ids.map((id) => books.find((b) => b.id === id)!);
        return null;
      })
      .on('delete_book', (a) => {
        books = books.filter((b) => b.id !== a.bookId);
        if (active === a.bookId) active = books[0].id;
        return null;
      });
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    window.removeEventListener(BOOK_CHANGED, onChanged);
    window.removeEventListener(BOOKS_UPDATED, onUpdated);
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function render(settle?: () => Promise<void>): Promise<HTMLElement> {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(SeriesManager, { target, props: { settle } });
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.book-list')).not.toBeNull();
    });
    return target;
  }

  const rows = (t: HTMLElement) => [...t.querySelectorAll('.book-title')].map((e) => e.textContent);
  const button = (t: HTMLElement, text: string) => [...t.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!;
  function type(field: HTMLInputElement, text: string) {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  }

  it('with one book: the hint, the name below the list, and an add that needs both names', async () => {
    const target = await render();
    expect(target.querySelector('.hint')?.textContent).toBe('Adding a second book turns this manuscript into a series.');
    expect(target.querySelector('.book-row')?.textContent).toContain('3 chapters');
    expect(button(target, 'Delete book') ?? target.querySelector<HTMLButtonElement>('[aria-label="Delete book"]')).toBeTruthy();
    expect(target.querySelector<HTMLButtonElement>('[aria-label="Delete book"]')!.disabled).toBe(true);
    const add = button(target, 'Add book');
    const title = target.querySelector<HTMLInputElement>('.add-book input')!;
    type(title, 'The Tide Turns');
    expect(add.disabled).toBe(true);
    expect(add.title).toBe('Enter a series name first');
    // Nothing tried yet: the name is not marked as missing.
    expect(target.querySelector('.field-error')).toBeNull();
    expect(target.querySelector('.series-name.missing')).toBeNull();
    // Enter in the title field tries to add: now the missing name is told.
    title.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    flushSync();
    expect(target.querySelector('.field-error')?.textContent).toBe('A series name is required.');
    expect(host.callsOf('create_book')).toEqual([]);
    // Nothing is saved for one book while the name is typed.
    type(target.querySelector<HTMLInputElement>('#series-name-field')!, '  Saltmarsh  ');
    expect(host.callsOf('set_project_setting')).toEqual([]);
    expect(add.disabled).toBe(false);

    const settle = vi.fn(async () => {});
    unmount(mounted!);
    mounted = null;
    target.remove();
    const again = await render(settle);
    type(again.querySelector<HTMLInputElement>('#series-name-field')!, 'Saltmarsh ');
    type(again.querySelector<HTMLInputElement>('.add-book input')!, ' The Tide Turns ');
    button(again, 'Add book').click();
    await vi.waitFor(() => {
      flushSync();
      expect(rows(again)).toEqual(['The Salt Road', 'The Tide Turns']);
    });
    const order = host.calls.map((c) => c.command).filter((c) => ['set_project_setting', 'create_book', 'set_active_book'].includes(c));
    expect(order).toEqual(['set_project_setting', 'create_book', 'set_active_book']);
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'series_title', value: 'Saltmarsh' }]);
    expect(host.callsOf('create_book')).toEqual([{ title: 'The Tide Turns' }]);
    expect(host.callsOf('set_active_book')).toEqual([{ bookId: 2 }]);
    expect(settle).toHaveBeenCalled();
    expect(events).toEqual([BOOKS_UPDATED, BOOK_CHANGED]);
    expect(current_toasts().at(-1)).toMatchObject({ type: 'success', message: '"The Tide Turns" added to your series' });
    // Now a series: the name stands above the list and each edit is saved.
    expect(again.querySelector('.series-name')!.compareDocumentPosition(again.querySelector('.book-list')!)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);
    type(again.querySelector<HTMLInputElement>('#series-name-field')!, '');
    expect(again.querySelector('.field-error')?.textContent).toBe('A series name is required.');
    type(again.querySelector<HTMLInputElement>('#series-name-field')!, 'Salt');
    await vi.waitFor(() => expect(host.callsOf('set_project_setting').at(-1)).toEqual({ key: 'series_title', value: 'Salt' }));
  });

  it('the delete confirmation enables only on the typed word, and deleting the active book tells both events', async () => {
    books = [book(1, 'The Salt Road', 3), book(2, 'The Tide Turns', 1)];
    settings.set('series_title', 'Saltmarsh');
    const target = await render();
    target.querySelectorAll<HTMLButtonElement>('[aria-label="Delete book"]')[0].click();
    flushSync();
    const confirm = target.querySelector('.delete-confirm')!;
    expect(confirm.textContent!.replace(/\s+/g, ' ')).toContain('This permanently deletes The Salt Road. Its 3 chapters chapter notes, timeline and formatting are deleted.');
    const field = confirm.querySelector<HTMLInputElement>('input')!;
    expect(field.placeholder).toBe('delete');
    const del = button(confirm as HTMLElement, 'Delete');
    for (const [text, enabled] of [
      ['', false],
      ['del', false],
      ['deletes', false],
      [' Delete ', true],
      ['delete', true]
    ] as const) {
      type(field, text);
      expect(del.disabled, text).toBe(!enabled);
    }
    del.click();
    await vi.waitFor(() => {
      flushSync();
      expect(rows(target)).toEqual(['The Tide Turns']);
    });
    expect(host.callsOf('delete_book')).toEqual([{ bookId: 1 }]);
    expect(events).toEqual([BOOKS_UPDATED, BOOK_CHANGED]);
    expect(current_toasts().at(-1)).toMatchObject({ type: 'success', message: '"The Salt Road" deleted' });
    expect(target.querySelector('.delete-confirm')).toBeNull();
  });

  it('a failed move is told and the list shows the stored order', async () => {
    books = [book(1, 'One'), book(2, 'Two')];
    settings.set('series_title', 'S');
    const target = await render();
    host.fail('reorder_books', 'database is locked');
    target.querySelectorAll<HTMLButtonElement>('[aria-label="Move down"]')[0].click();
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Reorder failed: database is locked' }));
    expect(rows(target)).toEqual(['One', 'Two']);
    expect(events).toEqual([]);
  });

  it('switching to another book and renaming one', async () => {
    books = [book(1, 'One'), book(2, 'Two')];
    settings.set('series_title', 'S');
    host.on('rename_book', (a) => {
      books = books.map((b) => (b.id === a.bookId ? { ...b, title: a.title as string } : b));
      return null;
    });
    const target = await render();
    const picks = target.querySelectorAll<HTMLButtonElement>('button.book-pick');
    expect([...picks].map((p) => p.title)).toEqual(['This is the current book', 'Switch to this book']);
    picks[1].click();
    await vi.waitFor(() => expect(host.callsOf('set_active_book')).toEqual([{ bookId: 2 }]));
    expect(events).toEqual([BOOK_CHANGED]);

    target.querySelectorAll<HTMLButtonElement>('[aria-label="Rename"]')[0].click();
    await vi.waitFor(() => expect(target.querySelector('#rename-book-1')).not.toBeNull());
    const field = target.querySelector<HTMLInputElement>('#rename-book-1')!;
    type(field, '  ');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    flushSync();
    expect(host.callsOf('rename_book')).toEqual([]);
    target.querySelectorAll<HTMLButtonElement>('[aria-label="Rename"]')[0].click();
    await vi.waitFor(() => expect(target.querySelector('#rename-book-1')).not.toBeNull());
    const again = target.querySelector<HTMLInputElement>('#rename-book-1')!;
    type(again, ' First ');
    again.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await vi.waitFor(() => {
      flushSync();
      expect(rows(target)).toEqual(['First', 'Two']);
    });
    expect(host.callsOf('rename_book')).toEqual([{ bookId: 1, title: 'First' }]);
  });
  // Each step's failure is told with its own words, and the list shows the store.
  const failures: [command: string, toast: string, step: (t: HTMLElement) => Promise<void>][] = [
    ['set_active_book', 'Could not switch book: ', async (t) => t.querySelectorAll<HTMLButtonElement>('button.book-pick')[1].click()],
    [
      'rename_book',
      'Rename failed: ',
      async (t) => {
        t.querySelectorAll<HTMLButtonElement>('[aria-label="Rename"]')[0].click();
        await vi.waitFor(() => expect(t.querySelector('#rename-book-1')).not.toBeNull());
        const field = t.querySelector<HTMLInputElement>('#rename-book-1')!;
        type(field, 'First');
        field.dispatchEvent(new Event('blur'));
      }
    ],
    [
      'delete_book',
      'Delete failed: ',
      async (t) => {
        t.querySelectorAll<HTMLButtonElement>('[aria-label="Delete book"]')[1].click();
        flushSync();
        type(t.querySelector<HTMLInputElement>('.delete-confirm input')!, 'delete');
        button(t.querySelector('.delete-confirm') as HTMLElement, 'Delete').click();
      }
    ],
    [
      'create_book',
      'Could not add book: ',
      async (t) => {
        type(t.querySelector<HTMLInputElement>('.add-book input')!, 'Three');
        button(t, 'Add book').click();
      }
    ],
    ['set_project_setting', 'Could not save series name: ', async (t) => type(t.querySelector<HTMLInputElement>('#series-name-field')!, 'Saltmarsh Cycle')]
  ];

  it.each(failures)('a failing %s is told as %j', async (command, toast, step) => {
    books = [book(1, 'One'), book(2, 'Two')];
    settings.set('series_title', 'S');
    host.on('rename_book', () => null);
    const target = await render();
    host.fail(command, 'database is locked');
    await step(target);
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: `${toast}database is locked` }));
    flushSync();
    expect(rows(target)).toEqual(['One', 'Two']);
    expect(target.querySelector('.book-row.active .book-title')?.textContent).toBe('One');
  });
});
