import { describe, expect, it } from 'vitest';
import { barChart, barGeometry, barLabel, readingTime, splitChart, summaryCards, tableRow } from './chapter-charts';
import type { ChapterRecord } from './window-comparison';
import type { DrawOp } from './draw';

const record = (over: Partial<ChapterRecord>): ChapterRecord => ({
  chapter_id: 1,
  chapter_title: 'One',
  total_words: 0,
  dialogue_words: 0,
  narrative_words: 0,
  sentence_count: 0,
  paragraph_count: 0,
  avg_sentence_length: 0,
  avg_paragraph_length: 0,
  longest_sentence: 0,
  shortest_sentence: 0,
  unique_words: 0,
  vocabulary_density: 0,
  ...over,
});

const rects = (ops: DrawOp[]) => ops.filter((o) => o.op === 'rect') as Extract<DrawOp, { op: 'rect' }>[];
const texts = (ops: DrawOp[]) => ops.filter((o) => o.op === 'text') as Extract<DrawOp, { op: 'text' }>[];

describe('reading time', () => {
  it.each([
    [31_250, 250, '2h 5m'],
    [11_250, 250, '45m'],
    [11_251, 250, '46m'],
    [15_000, 250, '1h 0m'],
    [0, 250, '0m'],
  ])('%i words at %i wpm read in %s', (w, s, expected) => {
    expect(readingTime(w, s)).toBe(expected);
  });
});

describe('summary and table', () => {
  const chapters = [
    record({ chapter_title: 'A', total_words: 1200, dialogue_words: 300, narrative_words: 900, avg_sentence_length: 12.25, vocabulary_density: 0.456, unique_words: 1500 }),
    record({ chapter_title: 'B', total_words: 800, dialogue_words: 100, narrative_words: 700, avg_sentence_length: 8 }),
  ];
  it('sums the manuscript', () => {
    expect(summaryCards(chapters, 250)).toEqual([
      { label: 'Total Words', value: '2,000' },
      { label: 'Reading Time', value: '8m' },
      { label: 'Chapters', value: '2' },
      { label: 'Dialogue', value: '20%' },
      { label: 'Avg Words/Chapter', value: '1,000' },
      { label: 'Avg Sentence Length', value: '10.1' },
    ]);
  });
  it('reads 0% dialogue without words', () => {
    expect(summaryCards([record({})], 250)[3]).toEqual({ label: 'Dialogue', value: '0%' });
  });
  it('writes a row per chapter', () => {
    expect(tableRow(chapters[0], 250)).toEqual(['A', '1,200', '5m', '300', '900', '25%', '0', '12.3', '0', '0', '1,500', '46%']);
    expect(tableRow(record({}), 250)[5]).toBe('0%');
  });
  it.each([
    [12.3, '12.3'],
    [1234, '1,234'],
    [12, '12'],
  ])('bar label of %s', (v, text) => {
    expect(barLabel(v)).toBe(text);
  });
});

describe('bar charts', () => {
  it.each([
    // slots, comparison slots, container → bar width, gap, group, canvas width
    [10, null, 1000, 78, 6, 78, 1000],
    [10, null, 600, 52, 6, 52, 70 + 10 * 58],
    [30, null, 600, 44.8, 6, 44.8, 70 + 30 * 50.8],
    [10, 12, 1200, 1100 / 30, 0.7 * (1100 / 30), 2 * (1100 / 30) + 1, 70 + 12 * 100],
    [4, 3, 2000, 46.8, 32.76, 94.6, 2000],
    [40, 40, 1200, 28, 19.599999999999998, 57, 70 + 40 * 76.6],
  ])('%i chapters against %s in %i', (n, comp, cw, bw, gap, gw, width) => {
    const g = barGeometry(n, comp, cw);
    expect(g.barWidth).toBeCloseTo(bw, 9);
    expect(g.groupGap).toBeCloseTo(gap, 9);
    expect(g.groupWidth).toBeCloseTo(gw, 9);
    expect(g.width).toBeCloseTo(width, 9);
    expect(g.height).toBe(330);
  });

  it('draws the manuscript bars on the base line against the largest value', () => {
    const chart = barChart({ values: [100, 50], titles: ['One', 'Two'] }, null, 600);
    const bars = rects(chart.ops);
    expect(bars).toEqual([
      { op: 'rect', x: 60, y: 15, w: 78, h: 220, fill: '#2d6a5e' },
      { op: 'rect', x: 60 + 84, y: 125, w: 78, h: 110, fill: '#2d6a5e' },
    ]);
    expect(texts(chart.ops).map((t) => t.text)).toEqual(['100', 'One', '50', 'Two']);
  });

  it('sets the comparison beside the manuscript, titles the slots only it has, and cuts long titles', () => {
    const long = 'A chapter title of thirty char';
    const chart = barChart({ values: [10], titles: [long] }, { values: [20, 5], titles: ['X', 'Their second'], name: 'Work' }, 600);
    const bars = rects(chart.ops).filter((r) => r.w !== 12);
    const bw = 46.8;
    expect(bars.map((b) => [b.x, b.fill])).toEqual([
      [60, '#2d6a5e'],
      [60 + bw + 1, '#a85a04'],
      [60 + (2 * bw + 1) + Math.max(10, 0.7 * bw) + bw + 1, '#a85a04'],
    ]);
    const titles = texts(chart.ops).filter((t) => t.size === 11 && t.angle);
    expect(titles.map((t) => [t.text, t.fill])).toEqual([
      ['A chapter title of thi…', '#9e9891'],
      ['Their second', '#a85a04'],
    ]);
    const legend = texts(chart.ops).filter((t) => t.baseline === 'middle' && !t.angle);
    expect(legend.map((t) => [t.text, t.x])).toEqual([
      ['Manuscript', chart.width - 240 + 16],
      ['Work', chart.width - 140 + 16],
    ]);
  });

  it('draws shares against 100 with four bars a slot when compared', () => {
    const own = { titles: ['One'], chapters: [{ total: 200, narrative: 150, dialogue: 50 }] };
    const chart = splitChart(own, { titles: ['Their'], chapters: [{ total: 0, narrative: 0, dialogue: 0 }], name: 'W' }, 600, (t) => t.length * 6);
    const bars = rects(chart.ops).filter((r) => r.w !== 12);
    expect(bars.map((b) => [b.h, b.fill])).toEqual([
      [165, '#2d6a5e'],
      [55, '#5a3a82'],
      [0, '#a85a04'],
      [0, '#e8a35c'],
    ]);
    expect(texts(chart.ops).filter((t) => t.size === 9).map((t) => t.text)).toEqual(['75%', '25%', '0%', '0%']);
    const legend = rects(chart.ops).filter((r) => r.w === 12);
    expect(legend[0].x).toBe(chart.width - 480);
    expect(legend[1].x).toBe(chart.width - 480 + 16 + 'Narrative'.length * 6 + 30);
    expect(chart.height).toBe(340);
  });
});
