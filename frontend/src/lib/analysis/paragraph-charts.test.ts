import { describe, expect, it } from 'vitest';
import { barPercent, chartScale, minChartWidth, overlayPoints, readParagraphReport, searchText, tooltipPreview, tooltipTitle, verdict } from './paragraph-charts';

describe('verdicts', () => {
  it.each([
    [0, 'Very uniform'],
    [24.9, 'Very uniform'],
    [25, 'Low variation'],
    [45, 'Moderate variation'],
    [69.9, 'Moderate variation'],
    [70, 'Good variation'],
    [100, 'High variation'],
  ])('%f → %s', (v, text) => {
    expect(verdict(v)).toBe(text);
  });
});

describe('columns', () => {
  const wc = (...xs: number[]) => xs.map((word_count) => ({ word_count }));
  it.each([
    [wc(10, 40), null, 40],
    [wc(10, 40), wc(90), 90],
    [wc(), null, 1],
    [wc(0), wc(), 1],
  ])('scale of %j against %j is %i', (own, comp, s) => {
    expect(chartScale(own, comp)).toBe(s);
  });
  it.each([
    [1, 100, 3],
    [2.9, 100, 3],
    [50, 100, 50],
    [100, 100, 100],
  ])('%f of %i stands %f%% high', (w, s, pct) => {
    expect(barPercent(w, s)).toBe(pct);
  });
  it.each([
    [0, 300],
    [10, 300],
    [11, 308],
  ])('%i paragraphs need %i px', (n, px) => {
    expect(minChartWidth(n)).toBe(px);
  });
});

describe('overlay', () => {
  const wc = (...xs: number[]) => xs.map((word_count) => ({ word_count }));
  it('places the first N comparison paragraphs at the slot centres', () => {
    expect(overlayPoints(wc(100, 50, 0, 25), 2, 400, 100)).toEqual([
      [100, 0],
      [300, 105],
    ]);
    expect(overlayPoints(wc(20), 4, 400, 40)).toEqual([[50, 105]]);
  });
  it.each([
    [wc(), 3, 400],
    [wc(5), 0, 400],
    [wc(5), 3, 9],
  ])('no overlay for %j over %i slots at %i px', (c, n, w) => {
    expect(overlayPoints(c, n, w, 10)).toEqual([]);
  });
});

describe('tooltip and navigation', () => {
  const eighty = 'x'.repeat(50) + 'y'.repeat(30);
  it('titles and previews', () => {
    expect(tooltipTitle(0, 42)).toBe('#1 - 42 words');
    expect(tooltipPreview(eighty)).toBe('x'.repeat(50) + 'y'.repeat(10) + '...');
    expect(tooltipPreview('short')).toBe('short');
    expect(searchText(eighty)).toBe('x'.repeat(50) + 'y'.repeat(10));
  });
  it('reads a chapter without paragraphs as empty', () => {
    expect(readParagraphReport({ chapters: [{ chapter_id: 3, chapter_title: 'T' }] })).toEqual([
      { chapter_id: 3, chapter_title: 'T', paragraphs: [], total_paragraphs: 0, avg_length: 0, std_dev: 0, variation_pct: 0 },
    ]);
    expect(readParagraphReport('error')).toBeNull();
  });
});
