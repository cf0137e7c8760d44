// @vitest-environment happy-dom
// The front cover section: a file that is no image is refused before
// anything is sent, an upload shows the stored cover, and every object URL
// is released when another cover shows, the cover is removed or the page left.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import FrontCover from './FrontCover.svelte';

let host: FakeHost;
let created: string[];
let revoked: string[];

beforeEach(() => {
  host = new FakeHost().install();
  host
    .on('set_book_cover', () => 12)
    .on('get_book_cover', () => ({ data: [82, 73, 70, 70], mime_type: 'image/webp' }))
    .on('clear_book_cover', () => null);
  created = [];
  revoked = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:c${created.length + 1}`;
    created.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function render(cover: unknown) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const instance = mount(FrontCover, { target, props: { cover: cover as never } });
  flushSync();
  return { target, instance };
}

function choose(target: HTMLElement, file: File) {
  const input = target.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, 'files', { value: [file], configurable: true });
  input.dispatchEvent(new Event('change', { bubbles: true }));
}

const buttons = (t: HTMLElement) => [...t.querySelectorAll('button')].map((b) => b.textContent?.trim());

describe('front cover', () => {
  it('without a cover: the placeholder, "Upload cover…" and no Remove', () => {
    const { target, instance } = render(null);
    expect(target.querySelector('.thumb.empty .placeholder')?.textContent?.trim()).toBe('No cover');
    expect(buttons(target)).toEqual(['Upload cover…']);
    expect(target.querySelector('input[type="file"]')?.getAttribute('accept')).toBe('image/jpeg,image/png,image/webp');
    unmount(instance);
    expect(created).toEqual([]);
  });

  it('refuses a file that is no image and sends nothing', async () => {
    const { target, instance } = render(null);
    choose(target, new File(['hello'], 'notes.txt', { type: 'text/plain' }));
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Cover must be an image file' }));
    expect(host.callsOf('set_book_cover')).toEqual([]);
    unmount(instance);
  });

  it('uploads the bytes with their type, shows the stored cover and releases every URL it made', async () => {
    const { target, instance } = render({ data: [1, 2, 3], mime_type: 'image/png' });
    expect(target.querySelector('img')?.getAttribute('src')).toBe('blob:c1');
    expect(buttons(target)).toEqual(['Replace…', 'Remove']);
    choose(target, new File([new Uint8Array([137, 80, 78, 71])], 'cover.png', { type: 'image/png' }));
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'success', message: 'Cover updated' }));
    flushSync();
    expect(host.callsOf('set_book_cover')).toEqual([{ data: [137, 80, 78, 71], mimeType: 'image/png' }]);
    expect(target.querySelector('img')?.getAttribute('src')).toBe('blob:c2');
    expect(revoked).toEqual(['blob:c1']);
    expect(target.querySelector<HTMLInputElement>('input[type="file"]')!.value).toBe('');

    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Remove')!.click();
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'success', message: 'Cover removed' }));
    flushSync();
    expect(revoked).toEqual(['blob:c1', 'blob:c2']);
    expect(target.querySelector('img')).toBeNull();
    unmount(instance);
    expect(revoked).toEqual(['blob:c1', 'blob:c2']);
  });

  it('tells a failed upload and releases the shown cover when the page is left', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('set_book_cover', 'Unsupported image format');
    const { target, instance } = render({ data: [1], mime_type: '' });
    choose(target, new File([new Uint8Array([0])], 'broken.png', { type: 'image/png' }));
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Cover upload failed: Unsupported image format' })
    );
    flushSync();
    expect(buttons(target)).toEqual(['Replace…', 'Remove']);
    unmount(instance);
    expect(revoked).toEqual(['blob:c1']);
  });
  it('a failed removal is told and the cover stays shown', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('clear_book_cover', 'attempt to write a readonly database');
    const { target, instance } = render({ data: [1, 2], mime_type: 'image/png' });
    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Remove')!.click();
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Cover remove failed: attempt to write a readonly database' })
    );
    flushSync();
    expect(target.querySelector('img')?.getAttribute('src')).toBe('blob:c1');
    expect(revoked).toEqual([]);
    unmount(instance);
    expect(revoked).toEqual(['blob:c1']);
  });
});
