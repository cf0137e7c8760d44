import { afterEach, describe, expect, it, vi } from 'vitest';
import { readRequestBody } from '$lib/testing/packed-body';
import { saveChapterContent } from './save-content';

describe('saving', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('posts the id and the bytes packed, and rejects with the error text', async () => {
    const calls: { url: string; body: unknown }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, body: init.body });
      return calls.length === 1
        ? new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } })
        : new Response(JSON.stringify('attempt to write a readonly database'), { status: 400 });
    });
    const bytes = Uint8Array.from({ length: 300 }, (_, i) => (i * 37) & 255);
    await expect(saveChapterContent(4, bytes)).resolves.toBeNull();
    expect(calls[0].url).toBe('/__ipc/update_chapter_content');
    // Packed, not spelled out: the body is the bytes plus a little JSON.
    expect(calls[0].body).toBeInstanceOf(ArrayBuffer);
    expect((calls[0].body as ArrayBuffer).byteLength).toBeLessThan(300 + 60);
    expect(readRequestBody(calls[0].body)).toEqual({ id: 4, content: Array.from(bytes) });
    await expect(saveChapterContent(4, Uint8Array.from([1]))).rejects.toBe('attempt to write a readonly database');
  });
});
