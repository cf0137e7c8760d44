import { describe, expect, it } from 'vitest';
import { cellOpacity, cellTextColour, gridChart, parseEntityIds, readHeatmap, tickWidth, timelineChart, type Heatmap } from './heatmap-charts';
import type { DrawOp } from './draw';

const heatmap = (over: Partial<Heatmap> = {}): Heatmap => ({
  chapters: [
    { id: 1, title: 'One' },
    { id: 2, title: 'Two' },
  ],
  entities: [
    { id: 7, name: 'Ann', color: '#ff0000', entity_type: 'character' },
    { id: 9, name: 'Quay', color: 'teal', entity_type: 'place' },
  ],
  chapter_grid: [
    [4, 0],
    [1, 2],
  ],
  sentence_grid: [
    [1, 0, 0, 1, 0],
    [0, 1, 0, 0, 0],
  ],
  sentence_chapter_breaks: [0, 3],
  total_sentences: 5,
  ...over,
});

const rects = (ops: DrawOp[]) => ops.filter((o) => o.op === 'rect') as Extract<DrawOp, { op: 'rect' }>[];

describe('address', () => {
  it.each([
    ['x,4', [4]],
    ['3,1,2', [3, 1, 2]],
    ['', []],
    ['a,b', []],
    [' 5 , ,1.5,6', [5, 6]],
  ] as const)('%s gives %j', (param, ids) => {
    expect(parseEntityIds(param)).toEqual(ids);
  });
  it('no parameter gives no ids', () => {
    expect(parseEntityIds(null)).toEqual([]);
  });
  it('an answer that is not an object is no data', () => {
    expect(readHeatmap([1, 2])).toBeNull();
    expect(readHeatmap({})?.entities).toEqual([]);
  });
});

describe('chapter grid', () => {
  it.each([
    [0, 4, 0.1, '#6b6560'],
    [2, 4, 0.525, '#6b6560'],
    [3, 4, 0.7375, '#fff'],
    [4, 4, 0.95, '#fff'],
  ])('value %i of %i: opacity %f, text %s', (v, max, opacity, text) => {
    expect(cellOpacity(v, max)).toBeCloseTo(opacity, 12);
    expect(cellTextColour(v, max)).toBe(text);
  });

  it('sizes the grid and fills cells in the entity colour, grey for an unreadable colour', () => {
    const chart = gridChart(heatmap(), 1000);
    expect(chart.width).toBe(150 + 2 * 80 + 20);
    expect(chart.height).toBe(80 + 2 * 36 + 20);
    expect(rects(chart.ops).map((r) => [r.x, r.y, r.w, r.h, r.fill])).toEqual([
      [151, 81, 78, 34, 'rgba(255, 0, 0, 0.95)'],
      [231, 81, 78, 34, '#f0ede8'],
      [151, 117, 78, 34, `rgba(100, 100, 100, ${0.1 + 0.85 / 4})`],
      [231, 117, 78, 34, 'rgba(100, 100, 100, 0.525)'],
    ]);
    // The name keeps the colour text as given.
    expect(chart.ops.find((o) => o.op === 'text' && o.text === 'Quay')).toMatchObject({ fill: 'teal', x: 140, align: 'right' });
  });

  it('keeps cells at least 40 wide', () => {
    expect(gridChart(heatmap({ chapters: Array.from({ length: 40 }, (_, i) => ({ id: i, title: `C${i}` })) }), 1000).width).toBe(150 + 40 * 40 + 20);
  });
});

describe('sentence timeline', () => {
  it.each([
    [1000, 5, 4],
    [1000, 4000, 1],
    [690, 250, 2],
  ])('width %i over %i sentences: ticks %f wide', (w, total, tw) => {
    expect(tickWidth(w, total)).toBe(tw);
  });

  it('draws chapter breaks and a tick per marked sentence on each band', () => {
    const chart = timelineChart(heatmap(), 1000)!;
    expect(chart.width).toBe(150 + 5 * 4 + 20);
    const lines = chart.ops.filter((o) => o.op === 'line');
    expect(lines.map((l) => (l as { x1: number }).x1)).toEqual([150, 162]);
    const ticks = rects(chart.ops).filter((r) => r.fill !== '#f5f2ed');
    expect(ticks.map((t) => [t.x, t.y, t.fill])).toEqual([
      [150, 32, 'rgba(255, 0, 0, 1)'],
      [162, 32, 'rgba(255, 0, 0, 1)'],
      [154, 72, 'rgba(100, 100, 100, 1)'],
    ]);
  });

  it('draws nothing without sentences and no ticks for a missing row', () => {
    expect(timelineChart(heatmap({ total_sentences: 0 }), 1000)).toBeNull();
    const chart = timelineChart(heatmap({ sentence_grid: [[1, 0, 0, 0, 0]] }), 1000)!;
    expect(rects(chart.ops).filter((r) => r.w === 4)).toHaveLength(1);
  });
});
