import { afterEach, describe, expect, it, vi } from 'vitest';
import { byteArrayJson, saveChapterContent } from './save-content';

describe('byte payloads', () => {
  it.each([[[]], [[0]], [[255, 0, 7, 10, 99, 100, 128]], [Array.from({ length: 1000 }, (_, i) => (i * 37) & 255)]])(
    'writes %j as JSON.stringify does',
    (values) => {
      const bytes = Uint8Array.from(values);
      expect(byteArrayJson(bytes)).toBe(JSON.stringify(values));
    }
  );
});

describe('saving', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('posts the id and the bytes, and rejects with the error text', async () => {
    const calls: { url: string; body: string }[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, body: new TextDecoder().decode(init.body as ArrayBuffer) });
      return calls.length === 1
        ? new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } })
        : new Response(JSON.stringify('attempt to write a readonly database'), { status: 400 });
    });
    await expect(saveChapterContent(4, Uint8Array.from([1, 0, 200]))).resolves.toBeNull();
    expect(calls[0].url).toBe('/__ipc/update_chapter_content');
    expect(calls[0].body).toBe('{"id":4,"content":[1,0,200]}');
    expect(JSON.parse(calls[0].body)).toEqual({ id: 4, content: [1, 0, 200] });
    await expect(saveChapterContent(4, Uint8Array.from([1]))).rejects.toBe('attempt to write a readonly database');
  });
});
