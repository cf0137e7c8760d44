// @vitest-environment happy-dom
// The colour field: how colour texts are normalised, and the field in a
// simulated document reporting picker moves at once and the change after the
// pause.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import ColorField from './ColorField.svelte';
import { acceptPickedColor, debounced, normalizeHexColor, swatchColor } from '$lib/color-field';

describe('normalisation', () => {
  it.each([
    ['  #ABCDEF ', '#abcdef'],
    ['abcdef', '#abcdef'],
    ['#2D6A5E', '#2d6a5e'],
    ['#aabbccdd', '#aabbcc'], // eight digits: the alpha is dropped
    ['AABBCC80', '#aabbcc'],
    ['#abc', null], // three digits are refused
    ['##abcdef', null], // only one "#" is removed
    ['#abcdeg', null],
    ['#abcde', null],
    ['#abcdef0', null],
    ['red', null],
    ['', null],
    [null, null],
    [0xabcdef, null]
  ])('%j gives %j', (text, expected) => {
    expect(normalizeHexColor(text)).toBe(expected);
  });

  it('shows black for a value that does not normalise', () => {
    expect(swatchColor('#abc')).toBe('#000000');
    expect(swatchColor(' #FFEEDD')).toBe('#ffeedd');
  });

  it.each([
    ['#AABBCC', '#112233', '#aabbcc'],
    ['#aabbccff', '#112233', '#aabbcc'],
    ['#AABBCC', '#aabbcc', null], // equal to the current value
    ['#aabbcc80', ' #AABBCC ', null],
    ['#abc', '#112233', null], // refused
    [null, '#112233', null],
    // Over a value that is no colour the swatch shows black: the picker
    // echoing that black is no choice, any other colour is.
    ['#000000', 'red', null],
    ['#112233', 'red', '#112233']
  ])('a report of %j over %j takes %j', (reported, current, expected) => {
    expect(acceptPickedColor(reported, current)).toBe(expected);
  });
});

describe('the change after the pause', () => {
  afterEach(() => vi.useRealTimers());

  it('fires once, 200 ms after the last poke, with the last value; flush fires a pending one at once', () => {
    vi.useFakeTimers();
    const fired: string[] = [];
    const d = debounced<string>((v) => fired.push(v));
    d.poke('a');
    vi.advanceTimersByTime(150);
    d.poke('b');
    vi.advanceTimersByTime(199);
    expect(fired).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(fired).toEqual(['b']);
    d.poke('c');
    d.flush();
    expect(fired).toEqual(['b', 'c']);
    vi.advanceTimersByTime(500);
    d.flush();
    d.poke('d');
    d.cancel();
    vi.advanceTimersByTime(500);
    expect(fired).toEqual(['b', 'c']);
  });
});

describe('the field', () => {
  let instance: Record<string, unknown> | null = null;

  afterEach(() => {
    if (instance) unmount(instance);
    instance = null;
    document.body.innerHTML = '';
    vi.useRealTimers();
  });

  function render(props: Record<string, unknown>) {
    const target = document.createElement('div');
    document.body.appendChild(target);
    instance = mount(ColorField as never, { target, props });
    flushSync();
    return target;
  }

  function typeHex(target: HTMLElement, text: string) {
    const input = target.querySelector<HTMLInputElement>('input[aria-label="hex color"]')!;
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  }

  it('draws a round swatch of the given size showing the normalised value, or black', () => {
    const target = render({ value: ' #ABCDEF', size: 34, title: 'Accent' });
    const field = target.querySelector<HTMLElement>('.color-field')!;
    expect(field.getAttribute('title')).toBe('Accent');
    expect(field.style.getPropertyValue('--input-size')).toBe('34px');
    expect(target.querySelector<HTMLInputElement>('input[type="color"]')!.value).toBe('#abcdef');
    unmount(instance!);
    instance = null;
    const other = render({ value: '#abc' });
    expect(other.querySelector<HTMLInputElement>('input[type="color"]')!.value).toBe('#000000');
  });

  it('reports each accepted move at once and the change 200 ms after the last one', () => {
    vi.useFakeTimers();
    const inputs: string[] = [];
    const changes: string[] = [];
    const target = render({ value: '#112233', oninput: (h: string) => inputs.push(h), onchange: (h: string) => changes.push(h) });
    // Mounting the picker reports the current colour, which changes nothing.
    expect(inputs).toEqual([]);
    typeHex(target, '#AABBCC');
    vi.advanceTimersByTime(100);
    typeHex(target, '#aabbccdd'); // the same colour with an alpha: no report
    typeHex(target, '#445566');
    expect(inputs).toEqual(['#aabbcc', '#445566']);
    vi.advanceTimersByTime(199);
    expect(changes).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(changes).toEqual(['#445566']);
  });

  it('leaves a value that is no colour alone until a colour is picked', () => {
    const inputs: string[] = [];
    const target = render({ value: 'red', oninput: (h: string) => inputs.push(h) });
    expect(target.querySelector<HTMLInputElement>('input[type="color"]')!.value).toBe('#000000');
    expect(inputs).toEqual([]);
    typeHex(target, '#101010');
    expect(inputs).toEqual(['#101010']);
  });

  it('keeps a change still waiting when it is taken away', () => {
    vi.useFakeTimers();
    const changes: string[] = [];
    const target = render({ value: '#112233', onchange: (h: string) => changes.push(h) });
    typeHex(target, '#998877');
    unmount(instance!);
    instance = null;
    expect(changes).toEqual(['#998877']);
  });
});
