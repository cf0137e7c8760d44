// @vitest-environment happy-dom
// The windowed list: its arithmetic (row tops, the rows a stretch of the
// view meets, where to scroll for a row) and the component drawing only the
// rows near the view of its scrolling ancestor in a simulated document.
import { afterEach, describe, expect, it } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';

import { prefixOffsets, rowAt, scrollTarget, visibleRange } from '$lib/windowed-list';
import WindowedList from './WindowedList.svelte';

describe('windowed list arithmetic', () => {
  const offsets = prefixOffsets([10, 20, 30, 40]); // tops 0, 10, 30, 60; bottom 100

  it('lays rows one under the other; a negative height counts as none', () => {
    expect([...offsets]).toEqual([0, 10, 30, 60, 100]);
    expect([...prefixOffsets([5, -3, 5])]).toEqual([0, 5, 5, 10]);
    expect([...prefixOffsets([])]).toEqual([0]);
  });

  // [y, row]
  it.each([
    [-5, 0],
    [0, 0],
    [9.9, 0],
    [10, 1],
    [59, 2],
    [60, 3],
    [100, 3],
    [500, 3]
  ])('the row at %d is %d', (y, row) => {
    expect(rowAt(offsets, y)).toBe(row);
  });

  // [top, bottom, overscan, rows]
  it.each([
    [0, 10, 0, [0, 1]],
    [0, 11, 0, [0, 2]],
    [15, 35, 0, [1, 3]],
    [30, 60, 0, [2, 3]],
    [30, 60, 5, [1, 4]],
    [-100, -50, 0, [0, 1]],
    [200, 300, 0, [3, 4]],
    [0, 1000, 0, [0, 4]]
  ] as [number, number, number, [number, number]][])('view %d–%d, overscan %d: rows %j', (top, bottom, overscan, rows) => {
    expect(visibleRange(offsets, top, bottom, overscan)).toEqual(rows);
  });

  it('an empty list shows no rows', () => {
    expect(visibleRange(prefixOffsets([]), 0, 100)).toEqual([0, 0]);
    expect(scrollTarget(0, prefixOffsets([]), 3, 100, 0)).toBe(0);
  });

  it('scrolls a row to the top or the middle, within the scroll range', () => {
    // The list starts 50 px down its scroller; a view of 20 px.
    expect(scrollTarget(50, offsets, 2, 20, 1000)).toBe(80);
    expect(scrollTarget(50, offsets, 2, 20, 1000, 'center')).toBe(85);
    expect(scrollTarget(50, offsets, 0, 100, 1000, 'center')).toBe(5);
    expect(scrollTarget(50, offsets, 9, 20, 1000)).toBe(110);
    expect(scrollTarget(50, offsets, 3, 20, 70)).toBe(70);
    expect(scrollTarget(0, offsets, 0, 100, 1000, 'center')).toBe(0);
  });
});

describe('windowed list component', () => {
  let instance: Record<string, unknown> | null = null;
  afterEach(() => {
    if (instance) unmount(instance);
    instance = null;
    document.body.innerHTML = '';
  });

  function render(count: number) {
    const scroller = document.createElement('div');
    scroller.style.overflowY = 'auto';
    scroller.style.height = '400px';
    document.body.appendChild(scroller);
    const items = Array.from({ length: count }, (_, i) => `row ${i}`);
    const row = createRawSnippet((item: () => string) => ({ render: () => `<span class="cell">${item()}</span>` }));
    instance = mount(WindowedList as never, { target: scroller, props: { items, key: (s: string) => s, estimate: 20, gap: 2, row } as never });
    flushSync();
    const spacers = () => [...scroller.querySelectorAll<HTMLElement>('.windowed-spacer')].map((s) => parseFloat(s.style.height));
    const cells = () => [...scroller.querySelectorAll('.cell')].map((c) => c.textContent);
    return { scroller, spacers, cells };
  }

  it('draws a screenful of a long list; the spacers stand for the rest', () => {
    const { spacers, cells } = render(5000);
    const drawn = cells();
    expect(drawn.length).toBeGreaterThan(10);
    expect(drawn.length).toBeLessThan(200);
    expect(drawn[0]).toBe('row 0');
    // Each row counts its estimate and the gap under it.
    expect(spacers()).toEqual([0, (5000 - drawn.length) * 22]);
  });

  it('follows the scrolling of its ancestor', () => {
    const { scroller, spacers, cells } = render(5000);
    const list = scroller.querySelector<HTMLElement>('.windowed-list')!;
    // Scrolled down 50,000 px: the list's top lies that far above the scroller's.
    list.getBoundingClientRect = () => ({ top: -50_000, bottom: 60_000, left: 0, right: 100, width: 100, height: 110_000, x: 0, y: -50_000, toJSON: () => ({}) });
    scroller.dispatchEvent(new Event('scroll'));
    flushSync();
    const drawn = cells();
    const first = Number(drawn[0]!.split(' ')[1]);
    // Row 2,272 starts at 49,984 px; the overscan draws some rows above it.
    expect(first).toBeGreaterThan(2200);
    expect(first).toBeLessThan(2273);
    expect(drawn).toContain('row 2300');
    expect(spacers()[0]).toBe(first * 22);
  });

  it('an empty list draws nothing', () => {
    const { spacers, cells } = render(0);
    expect(cells()).toEqual([]);
    expect(spacers()).toEqual([0, 0]);
  });
});
