import { describe, expect, it, vi } from 'vitest';
import { gradeBand, logStandardised, overviewChart, overviewGeometry, readReadability, sentenceChart, sentenceGeometry, sentenceHit, sentenceNavigation, standardise } from './readability-charts';
import type { DrawOp } from './draw';

describe('bands', () => {
  it.each([
    [-1, 'Very easy'],
    [0, 'Very easy'],
    [0.1, 'Easy'],
    [5.0, 'Easy'],
    [8.0, 'Standard'],
    [12.0, 'Advanced'],
    [12.1, 'Very complex'],
  ])('grade %f is %s', (g, band) => {
    expect(gradeBand(g)).toBe(band);
  });
});

describe('standardised comparison', () => {
  const comp = (...pairs: [number, number][]) => pairs.map(([grade_level, total_words]) => ({ grade_level, total_words }));
  it.each([
    // equal shares: each user chapter meets exactly one comparison chapter
    [[100, 100], comp([4, 50], [8, 50]), [4, 8]],
    // uneven: the first user quarter sits in the first comparison half
    [[25, 75], comp([4, 50], [8, 50]), [4, (4 * 25 + 8 * 50) / 75]],
    // one user chapter takes the whole work's mean weighted by words
    [[10], comp([6, 30], [12, 10]), [7.5]],
    // no words in the comparison: nothing overlaps
    [[10, 10], comp([6, 0], [12, 0]), [0, 0]],
  ])('%j against %j', (user, c, expected) => {
    const s = standardise(user, c)!;
    expect(s.points.map((p) => p.value)).toHaveLength(expected.length);
    s.points.forEach((p, i) => expect(p.value).toBeCloseTo(expected[i], 12));
  });
  it('gives no series without comparison chapters', () => {
    expect(standardise([10], [])).toBeNull();
  });
  it('logs one collapsed group with a sub-group per chapter', () => {
    const group = vi.spyOn(console, 'groupCollapsed').mockImplementation(() => {});
    const end = vi.spyOn(console, 'groupEnd').mockImplementation(() => {});
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const table = vi.spyOn(console, 'table').mockImplementation(() => {});
    logStandardised(standardise([25, 75], comp([4, 50], [8, 50]))!, ['A', 'B'], 2);
    expect(group.mock.calls[0][0]).toBe('[readability] standardised comparison: 2 user chapters vs 2 comp chapters');
    expect(group.mock.calls[2][0]).toBe('chapter 2 B: 25.0% – 100.0% → 6.67');
    expect(table.mock.calls[1][0]).toEqual([
      { comp_chapter: 1, grade: 4, words: 25 },
      { comp_chapter: 2, grade: 8, words: 50 },
    ]);
    expect(end).toHaveBeenCalledTimes(3);
    for (const s of [group, end, log, table]) s.mockRestore();
  });
});

const report = (grades: number[], manuscript = 6) =>
  readReadability({
    manuscript_grade: manuscript,
    chapters: grades.map((g, i) => ({ chapter_id: i + 1, chapter_title: `Chapter ${i + 1}`, grade_level: g, total_words: 100, sentence_grades: [g] })),
  })!;

describe('overview', () => {
  it.each([
    [3, null, 0, 700, (700 - 100 - 8) / 3, 12],
    [30, null, 1000, 100 + 61.6 * 30, (100 + 61.6 * 30 - 100 - 4 * 29) / 30, 12],
    [3, [13.2], 0, 700, (700 - 100 - 8) / 3, 16],
  ] as const)('%i chapters, comparison %j, container %i', (n, c, cw, width, bar, top) => {
    const g = overviewGeometry(report(Array(n).fill(5)).chapters, c as readonly number[] | null, cw);
    expect(g.width).toBeCloseTo(width, 9);
    expect(g.barWidth).toBeCloseTo(bar, 9);
    expect(g.top).toBe(top);
  });
  it('raises the scale over the highest chapter and draws a 2 px bar for a grade of 0', () => {
    const chart = overviewChart(report([0, 14.5]), null, 700);
    const bars = chart.ops.filter((o) => o.op === 'rect') as Extract<DrawOp, { op: 'rect' }>[];
    expect(bars.map((b) => b.h)).toEqual([2, (14.5 / 17) * 200]);
    const grid = chart.ops.filter((o) => o.op === 'line' && !o.dash);
    expect(grid).toHaveLength(9); // 0, 2, … 16
  });
  it('draws the comparison with labels moved above when they would meet the bar label', () => {
    const chart = overviewChart(report([6, 6]), { title: 'Work', series: [7, 2] }, 700);
    const labels = chart.ops.filter((o) => o.op === 'text' && o.fill === '#a85a04' && o.size === 9) as Extract<DrawOp, { op: 'text' }>[];
    const dotY = (v: number) => 225 - (v / 12) * 200;
    expect(labels.map((l) => l.y)).toEqual([dotY(7) - 8, dotY(2) + 14]);
    expect(chart.ops.some((o) => o.op === 'text' && o.text === 'Work (standardised)')).toBe(true);
  });
});

describe('sentence charts', () => {
  it('smooths, scales to at least 20 and hits within 30 px', () => {
    const g = sentenceGeometry([2, 4, 6, 8, 10], 3, 0);
    expect(g.width).toBe(700);
    expect(g.smoothed).toEqual([3, 4, 6, 8, 9]);
    expect(g.top).toBe(20);
    expect(g.step).toBe(645 / 4);
    const y = (v: number) => 25 + 120 * (1 - v / 20);
    expect(sentenceHit(40, y(3), g)).toBe(0);
    expect(sentenceHit(40 + g.step, y(4) + 30, g)).toBe(1);
    expect(sentenceHit(40 + g.step, y(4) + 31, g)).toBeNull();
    expect(sentenceHit(40 + 5 * g.step, y(9), g)).toBeNull();
  });
  it('raises the top to the largest smoothed grade and draws bands, average and caption', () => {
    const g = sentenceGeometry([30.5, 2], 1, 500);
    expect(g.top).toBe(31);
    const chart = sentenceChart(g, 16.3);
    expect(chart.ops.filter((o) => o.op === 'rect')).toHaveLength(4);
    expect(chart.ops.some((o) => o.op === 'text' && o.text === 'avg 16.3')).toBe(true);
    expect(chart.ops.some((o) => o.op === 'text' && o.text === '2 sentences')).toBe(true);
  });
  it('sends the sentence, the empty text when missing', () => {
    const r = report([5]);
    r.chapters[0].sentence_texts = [];
    r.chapters[0].sentence_starts = [12];
    expect(sentenceNavigation(r.chapters[0], 0)).toEqual({ chapterId: 1, searchText: '', charPosition: 12 });
  });
});
