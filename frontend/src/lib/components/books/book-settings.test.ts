// @vitest-environment happy-dom
// The book settings page in a simulated document against a recording fake
// host: each field saved once on its own timer, the language at once, the
// title never sent blank, failed saves told and shown as stored, and saves
// that must land before the active book changes or the page is left.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED, BOOKS_UPDATED } from '$lib/windows';
import BookSettingsForm from './BookSettingsForm.svelte';
import { bookFields, DebouncedSaves, LANGUAGES, SAVE_DELAY_MS } from '$lib/books/book-settings';

let host: FakeHost;
let stored: Map<string, string>;
let mounted: ReturnType<typeof mount> | null = null;

function fakeBook(title = 'The Salt Road') {
  stored = new Map([['author_name', 'Ada Lane']]);
  host = new FakeHost().install();
  host
    .on('get_active_book', () => ({ id: 4, title, sort_order: 0, chapter_count: 2, created_at: '2026-01-02 03:04:05' }))
    .on('get_book_setting', (a) => stored.get(a.key as string) ?? null)
    .on('set_book_setting', (a) => void stored.set(a.key as string, a.value as string))
    .on('rename_book', () => null)
    .on('get_book_cover', () => null);
}

async function render(): Promise<HTMLElement> {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(BookSettingsForm, { target, props: {} });
  await vi.waitFor(() => {
    flushSync();
    expect(target.querySelector('#book-field-title')).not.toBeNull();
  });
  return target;
}

function type(target: HTMLElement, key: string, text: string) {
  const field = target.querySelector<HTMLInputElement | HTMLTextAreaElement>(`#book-field-${key}`)!;
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

const sets = () => host.callsOf('set_book_setting');

beforeEach(() => fakeBook());

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('loading', () => {
  it('fills every field from the store; a missing setting is an empty field', async () => {
    const target = await render();
    const value = (key: string) => target.querySelector<HTMLInputElement>(`#book-field-${key}`)!.value;
    expect(value('title')).toBe('The Salt Road');
    expect(value('author_name')).toBe('Ada Lane');
    expect(value('publisher')).toBe('');
    expect(host.callsOf('get_book_setting').map((a) => a.key)).toEqual([
      'author_name',
      'subtitle',
      'series_name',
      'series_number',
      'publisher',
      'isbn',
      'copyright_year',
      'language',
      'description'
    ]);
    expect(target.querySelector('.thumb.empty')).not.toBeNull();
    const labels = [...target.querySelectorAll('.field label')].map((l) => l.textContent);
    expect(labels).toEqual(bookFields().map((f) => f.label));
    const options = [...target.querySelectorAll('#book-field-language option')].map((o) => o.textContent);
    expect(options).toHaveLength(43);
    expect(options[0]).toBe('— Select —');
    expect(options[2]).toBe('English (United States) (en-US)');
  });

  it('offers the 42 language codes once each', () => {
    expect(new Set(LANGUAGES.map(([code]) => code)).size).toBe(42);
  });
});

describe('saving', () => {
  it('typing in two fields sends one save per field, each 400 ms after its own last keystroke', async () => {
    const target = await render();
    vi.useFakeTimers();
    type(target, 'author_name', 'A');
    await vi.advanceTimersByTimeAsync(150);
    type(target, 'author_name', 'Ad');
    await vi.advanceTimersByTimeAsync(150);
    type(target, 'author_name', 'Ada');
    await vi.advanceTimersByTimeAsync(100);
    type(target, 'publisher', 'Lantern');
    await vi.advanceTimersByTimeAsync(200);
    type(target, 'publisher', 'Lantern Press ');
    // 299 ms after the last author keystroke: nothing yet.
    await vi.advanceTimersByTimeAsync(99);
    expect(sets()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sets()).toEqual([{ key: 'author_name', value: 'Ada' }]);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 101);
    expect(sets()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    // Stored exactly as typed, not trimmed.
    expect(sets()).toEqual([
      { key: 'author_name', value: 'Ada' },
      { key: 'publisher', value: 'Lantern Press ' }
    ]);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sets()).toHaveLength(2);
  });

  it('a cleared field stores the empty text; the language is saved at once', async () => {
    const target = await render();
    vi.useFakeTimers();
    type(target, 'author_name', '');
    const select = target.querySelector<HTMLSelectElement>('#book-field-language')!;
    select.value = 'fr-CA';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(sets()).toEqual([{ key: 'language', value: 'fr-CA' }]);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(sets()).toEqual([
      { key: 'language', value: 'fr-CA' },
      { key: 'author_name', value: '' }
    ]);
    expect(host.callsOf('delete_book_setting')).toEqual([]);
  });

  it('renames the book with the trimmed title and tells the switcher; a blank title is never sent', async () => {
    const target = await render();
    const updates = vi.fn();
    window.addEventListener(BOOKS_UPDATED, updates);
    vi.useFakeTimers();
    type(target, 'title', '   ');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(host.callsOf('rename_book')).toEqual([]);
    type(target, 'title', '  The Salt Road Home ');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(host.callsOf('rename_book')).toEqual([{ bookId: 4, title: 'The Salt Road Home' }]);
    expect(updates).toHaveBeenCalledTimes(1);
    window.removeEventListener(BOOKS_UPDATED, updates);
  });

  it('a failed save is told and the field shows what the store holds', async () => {
    const target = await render();
    host.fail('set_book_setting', 'attempt to write a readonly database');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers();
    type(target, 'author_name', 'Somebody Else');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    vi.useRealTimers();
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector<HTMLInputElement>('#book-field-author_name')!.value).toBe('Ada Lane');
    });
    expect(current_toasts().at(-1)).toMatchObject({
      type: 'error',
      message: 'Could not save Author Name: attempt to write a readonly database'
    });
  });

  it('leaving the page saves what is still waiting for its timer', async () => {
    const target = await render();
    vi.useFakeTimers();
    type(target, 'isbn', '978-1-23');
    unmount(mounted!);
    mounted = null;
    await vi.advanceTimersByTimeAsync(0);
    expect(sets()).toEqual([{ key: 'isbn', value: '978-1-23' }]);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(sets()).toHaveLength(1);
  });

  it('loads again for the new active book, showing the spinner meanwhile', async () => {
    const target = await render();
    stored.set('author_name', 'Other Author');
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    flushSync();
    expect(target.textContent).toContain('Loading book settings...');
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector<HTMLInputElement>('#book-field-author_name')?.value).toBe('Other Author');
    });
  });
});

describe('timers per key', () => {
  it('flush saves every waiting key now and waits for the saves', async () => {
    vi.useFakeTimers();
    const saved: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const saves = new DebouncedSaves(async (key, value) => {
      await gate;
      saved.push(`${key}=${value}`);
    });
    saves.schedule('a', '1');
    saves.schedule('b', '2');
    saves.schedule('a', '3');
    expect(saves.isWaiting('a')).toBe(true);
    let flushed = false;
    const flushing = saves.flush().then(() => (flushed = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(flushed).toBe(false);
    release();
    await flushing;
    expect(saved.sort()).toEqual(['a=3', 'b=2']);
    expect(saves.isWaiting('a')).toBe(false);
  });

  it('keys whose save rejected or answered false are listed until a later save of them succeeds', async () => {
    vi.useFakeTimers();
    const outcome: Record<string, 'ok' | 'false' | 'reject'> = { a: 'reject', b: 'false', c: 'ok' };
    const saves = new DebouncedSaves(async (key) => {
      if (outcome[key] === 'reject') throw new Refusal('read-only');
      return outcome[key] !== 'false';
    });
    for (const key of ['a', 'b', 'c']) saves.schedule(key, 'x');
    await saves.flush();
    expect(saves.failedKeys().sort()).toEqual(['a', 'b']);
    outcome.a = 'ok';
    saves.schedule('a', 'y');
    await saves.flush();
    expect(saves.failedKeys()).toEqual(['b']);
  });

  it('a save that rejects does not stop the others', async () => {
    vi.useFakeTimers();
    const saved: string[] = [];
    const saves = new DebouncedSaves(async (key) => {
      if (key === 'bad') throw new Refusal('no');
      saved.push(key);
    });
    saves.schedule('bad', 'x');
    saves.schedule('good', 'y');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saved).toEqual(['good']);
  });
});
