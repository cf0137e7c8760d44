// The request body: plain JSON text, or the packed form when arguments carry
// bytes. Whatever the form, the back end must read the same object.
import { describe, expect, it } from 'vitest';
import { readRequestBody } from '$lib/testing/packed-body';
import { encodeBody } from './transport';

describe('request bodies', () => {
  it.each([
    ['no bytes', { id: 3, title: 'Chapter 1' }, 'text'],
    ['a short list of numbers', { ids: [3, 1, 2] }, 'text'],
    ['a long list that is not all bytes', { ids: Array.from({ length: 80 }, (_, i) => i * 10) }, 'text'],
    ['a Uint8Array', { id: 1, content: Uint8Array.from([0, 255, 7]) }, 'packed'],
    ['a long array of byte values', { bytes: Array.from({ length: 100 }, (_, i) => i), mime: 'image/png' }, 'packed'],
    ['two payloads, one nested', { a: Uint8Array.from([1, 2]), b: { c: Uint8Array.from([3]) } }, 'packed'],
    ['an empty Uint8Array', { content: new Uint8Array(0) }, 'packed']
  ])('%s', (_name, args, form) => {
    const body = encodeBody(args as Record<string, unknown>);
    expect(typeof body === 'string' ? 'text' : 'packed').toBe(form);
    const plain = JSON.parse(
      JSON.stringify(args, (_k, v) => (v instanceof Uint8Array ? Array.from(v) : v))
    );
    expect(readRequestBody(body)).toEqual(plain);
  });

  it('keeps non-ASCII text intact in the packed JSON', () => {
    const body = encodeBody({ title: 'Über — “quotes” 😀', content: Uint8Array.from([9]) });
    expect(readRequestBody(body)).toEqual({ title: 'Über — “quotes” 😀', content: [9] });
  });
});
