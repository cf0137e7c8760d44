import { describe, expect, it } from 'vitest';
import { chapterMarks, comparisonLine, pacingChart, pacingGeometry, pacingHit, pacingNavigation, pacingTooltip, readPacing, sentencePoints, type PacingChapter } from './pacing-charts';
import type { DrawOp } from './draw';

const measure = (t: string, size: number) => (t.length * size) / 2;
const chapter = (id: number, title: string, lengths: number[]): PacingChapter => ({
  chapter_id: id,
  chapter_title: title,
  sentence_lengths: lengths,
  sentence_starts: lengths.map((_, k) => k * 10),
  sentence_texts: lengths.map((_, k) => `S${id}.${k}`),
});

describe('points and marks', () => {
  const chapters = [chapter(1, 'One', [5, 10]), chapter(2, 'Empty', []), chapter(3, 'Three', [1])];
  it('runs through the book in reply order', () => {
    expect(sentencePoints(chapters).map((p) => [p.value, p.chapterId, p.text, p.start])).toEqual([
      [5, 1, 'S1.0', 0],
      [10, 1, 'S1.1', 10],
      [1, 3, 'S3.0', 0],
    ]);
  });
  it('marks an empty chapter at the next one', () => {
    expect(chapterMarks(chapters)).toEqual([
      { title: 'One', index: 0 },
      { title: 'Empty', index: 2 },
      { title: 'Three', index: 2 },
    ]);
  });
  it('fills missing lists', () => {
    const [c] = readPacing([{ chapter_id: 4, chapter_title: 'T', sentence_lengths: [3, 4] }])!;
    expect(sentencePoints([c]).map((p) => [p.text, p.start])).toEqual([
      ['', 0],
      ['', 0],
    ]);
    expect(readPacing({})).toBeNull();
  });
});

describe('geometry', () => {
  it.each([
    // points, zoom, container → width, step
    [1, 1, 0, 800, 730],
    [1000, 1, 1200, 4060, 3990 / 999],
    [1000, 0.05, 1200, 1200, 1130 / 999],
  ])('%i points at zoom %f in %i', (n, zoom, cw, width, step) => {
    const g = pacingGeometry(n, zoom, cw, [], null);
    expect(g.width).toBe(width);
    expect(g.step).toBeCloseTo(step, 12);
  });
  it('scales to the ceiling of the smoothed and comparison values', () => {
    expect(pacingGeometry(2, 1, 800, [3.2, 0.5], null).max).toBe(4);
    expect(pacingGeometry(2, 1, 800, [3.2, 0.5], [7.1]).max).toBe(8);
    expect(pacingGeometry(2, 1, 800, [0, 0], null).max).toBe(1);
  });
  it('fits and smooths the comparison, or gives none for an empty stream', () => {
    expect(comparisonLine([2, 4, 6, 8], 2, 1)).toEqual([3, 7]);
    expect(comparisonLine([2, 4, 6, 8], 2, 3)).toEqual([5, 5]);
    expect(comparisonLine([], 2, 3)).toBeNull();
    expect(comparisonLine(null, 2, 3)).toBeNull();
  });
});

describe('chart', () => {
  const marks = [
    { title: 'First', index: 0 },
    { title: 'A chapter title of thirty char', index: 2 },
  ];
  const input = { values: [10, 20, 10, 20], smoothed: [10, 20, 10, 20], comparison: null, comparisonTitle: '', marks, zoom: 1, containerWidth: 800 };
  it('draws dashed marks after the first, cut titles, the average and the curve', () => {
    const { chart, geometry } = pacingChart(input, measure);
    expect(geometry.step).toBeCloseTo(730 / 3, 12);
    const dashed = chart.ops.filter((o) => o.op === 'line' && o.dash?.[0] === 3) as Extract<DrawOp, { op: 'line' }>[];
    expect(dashed.map((l) => l.x1)).toEqual([50 + 2 * (730 / 3)]);
    const titles = chart.ops.filter((o) => o.op === 'text' && o.angle === -Math.PI / 2.4).map((o) => (o as { text: string }).text);
    expect(titles).toEqual(['First', 'A chapter title of thirty ch…']);
    expect(chart.ops.some((o) => o.op === 'text' && o.text === 'avg 15.0')).toBe(true);
    const grid = chart.ops.filter((o) => o.op === 'text' && o.x === 44).map((o) => (o as { text: string }).text);
    expect(grid).toEqual(['20', '16', '12', '8', '4', '0']);
    expect(chart.ops.filter((o) => o.op === 'polyline')).toHaveLength(1);
    expect(chart.height).toBe(470);
  });
  it('adds the comparison line and its legend', () => {
    const { chart } = pacingChart({ ...input, comparison: [1, 2, 3, 4], comparisonTitle: 'Work' }, measure);
    const lines = chart.ops.filter((o) => o.op === 'polyline') as Extract<DrawOp, { op: 'polyline' }>[];
    expect(lines.map((l) => l.stroke)).toEqual(['#2d6a5e', '#a85a04']);
    expect(chart.ops.some((o) => o.op === 'text' && o.text === 'Work (squished)')).toBe(true);
  });
  it('puts a single sentence at the left edge', () => {
    const { chart } = pacingChart({ ...input, values: [7], smoothed: [7], marks: [{ title: 'Only', index: 0 }] }, measure);
    const line = chart.ops.find((o) => o.op === 'polyline') as Extract<DrawOp, { op: 'polyline' }>;
    expect(line.points).toEqual([[50, 30]]);
  });
});

describe('pointing', () => {
  const g = pacingGeometry(3, 1, 800, [10, 10, 10], null);
  // max = 10, so every smoothed point stands at the top of the chart, y = 30.
  it.each([
    [50, 30, 0],
    [50 + 365, 30, 1],
    [50 + 365 + 30, 30, 1],
    [50 + 365 + 41, 30, null],
    [50, 30 + 40, 0],
    [50, 30 + 41, null],
    [20, 30, 0],
    [-400, 30, null],
    [50 + 3 * 365, 30, null],
  ])('(%f, %f) hits %s', (x, y, hit) => {
    expect(pacingHit(x, y, g, [10, 10, 10])).toBe(hit);
  });
  it('tells the value and sends the sentence', () => {
    const p = { value: 1, chapterId: 3, chapterTitle: 'Rain', text: 'x'.repeat(70), start: 44 };
    expect(pacingTooltip(p)).toBe('1 word — Rain');
    expect(pacingTooltip({ ...p, value: 12 })).toBe('12 words — Rain');
    expect(pacingNavigation(p)).toEqual({ chapterId: 3, searchText: 'x'.repeat(60), charPosition: 44 });
  });
});
