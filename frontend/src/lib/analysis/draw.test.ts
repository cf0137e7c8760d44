import { describe, expect, it, vi } from 'vitest';
import { recordingContext } from '$lib/testing/recording-context';
import { cutText, firstChars, fitStream, paintOps, rgbOf, smooth, tooltipBox, tooLarge, visiblePoints, warnIfTooLarge, type Chart } from './draw';

describe('smooth', () => {
  const v = [1, 2, 3, 4, 5, 6, 7];
  it.each([
    [1, [1, 2, 3, 4, 5, 6, 7]],
    // Widths 2 and 3 take one neighbour on each side, the ends fewer.
    [2, [1.5, 2, 3, 4, 5, 6, 6.5]],
    [3, [1.5, 2, 3, 4, 5, 6, 6.5]],
    // Widths 4 and 5 take two.
    [4, [2, 2.5, 3, 4, 5, 5.5, 6]],
    [5, [2, 2.5, 3, 4, 5, 5.5, 6]],
  ])('width %i', (w, expected) => {
    expect(smooth(v, w)).toEqual(expected);
  });
  it('leaves the input alone', () => {
    const input = [3, 9];
    smooth(input, 3);
    expect(input).toEqual([3, 9]);
  });
});

describe('fitStream', () => {
  it('averages ten values into each point when squeezing 10,000 onto 1,000', () => {
    const s = Array.from({ length: 10_000 }, (_, i) => i);
    const fitted = fitStream(s, 1000);
    expect(fitted).toHaveLength(1000);
    for (const t of [0, 1, 500, 999]) expect(fitted[t]).toBeCloseTo(t * 10 + 4.5, 9);
  });
  it('repeats each value twice when stretching 500 onto 1,000', () => {
    const s = Array.from({ length: 500 }, (_, i) => i * 3 + 1);
    const fitted = fitStream(s, 1000);
    expect(fitted).toHaveLength(1000);
    for (const t of [0, 1, 2, 3, 998, 999]) expect(fitted[t]).toBe(s[Math.floor(t / 2)]);
  });
  it.each([
    [[], 10],
    [[1, 2, 3], 0],
  ])('%j onto %i gives no points', (s, m) => {
    expect(fitStream(s, m)).toEqual([]);
  });
});

describe('texts and colours', () => {
  const thirty = 'abcdefghijklmnopqrstuvwxyz1234';
  it.each([
    [thirty, 28, 'abcdefghijklmnopqrstuvwxyz12…'],
    [thirty, 22, 'abcdefghijklmnopqrstuv…'],
    [thirty, 30, thirty],
    ['short', 22, 'short'],
  ])('cutText(%s, %i)', (text, max, expected) => {
    expect(cutText(text, max)).toBe(expected);
  });
  it('cuts by characters, not code units', () => {
    expect(firstChars('😀'.repeat(5), 3)).toBe('😀😀😀');
  });
  it.each([
    ['#ff8000', [255, 128, 0]],
    ['FF8000', [255, 128, 0]],
    ['#abc', [100, 100, 100]],
    ['red', [100, 100, 100]],
    ['#ff800', [100, 100, 100]],
    ['"><script>', [100, 100, 100]],
  ])('rgbOf(%s)', (text, rgb) => {
    expect(rgbOf(text)).toEqual(rgb);
  });
});

describe('canvas limits and tooltips', () => {
  it.each([
    [16000, 300, 2, false],
    [16384, 300, 2, true],
    [32767, 300, 1, false],
    [500, 20000, 2, true],
  ])('%i × %i at %i: too large %s', (w, h, r, expected) => {
    expect(tooLarge(w, h, r)).toBe(expected);
  });
  it('keeps the tooltip inside, above the point when there is room, else below', () => {
    expect(tooltipBox(100, 100, 60, 26, 10, 400)).toEqual({ x: 70, y: 64, below: false });
    expect(tooltipBox(5, 20, 60, 26, 10, 400)).toEqual({ x: 0, y: 30, below: true });
    expect(tooltipBox(395, 100, 60, 26, 10, 400)).toEqual({ x: 340, y: 64, below: false });
  });
});

describe('paintOps', () => {
  it('scales to the pixel ratio and paints the background, then each step', () => {
    const { ctx, calls } = recordingContext();
    const chart: Chart = {
      width: 200,
      height: 100,
      background: '#faf8f5',
      ops: [
        { op: 'rect', x: 10, y: 20, w: 30, h: 40, fill: '#2d6a5e' },
        { op: 'text', text: 'Ch', x: 5, y: 6, size: 11, fill: '#9e9891', angle: -Math.PI / 4 },
      ],
    };
    paintOps(ctx, chart, 2);
    expect(calls[0]).toMatchObject({ name: 'setTransform', args: [2, 0, 0, 2, 0, 0] });
    expect(calls.find((c) => c.name === 'fillRect')).toMatchObject({ args: [0, 0, 200, 100], fillStyle: '#faf8f5' });
    expect(calls.find((c) => c.name === 'rect')).toMatchObject({ args: [10, 20, 30, 40] });
    expect(calls.find((c) => c.name === 'rotate')?.args).toEqual([-Math.PI / 4]);
    expect(calls.find((c) => c.name === 'fillText')).toMatchObject({ args: ['Ch', 0, 0], fillStyle: '#9e9891' });
  });
  it('warns of an oversized canvas and draws all the same', async () => {
    const { paintChart } = await import('./draw');
    const { ctx, calls } = recordingContext();
    const canvas = { width: 0, height: 0, style: {} as Record<string, string>, getContext: () => ctx } as unknown as HTMLCanvasElement;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    paintChart(canvas, { width: 20000, height: 300, ops: [{ op: 'rect', x: 0, y: 0, w: 5, h: 5, fill: '#000' }] }, 2);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(canvas.width).toBe(40000);
    expect(calls.some((c) => c.name === 'rect')).toBe(true);
    warn.mockRestore();
  });
  it('warns of a chart wider than a canvas may be, and paints its part in view', async () => {
    const { paintChart } = await import('./draw');
    const { ctx, calls } = recordingContext();
    const canvas = { width: 0, height: 0, style: {} as Record<string, string>, getContext: () => ctx } as unknown as HTMLCanvasElement;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const chart: Chart = { width: 20000, height: 300, ops: [{ op: 'rect', x: 15000, y: 0, w: 5, h: 5, fill: '#000' }] };
    expect(warnIfTooLarge(chart, 2, 'pacing')).toBe(true);
    expect(warnIfTooLarge({ ...chart, width: 16000 }, 2, 'pacing')).toBe(false);
    expect(warn).toHaveBeenCalledTimes(1);
    paintChart(canvas, chart, 2, 'pacing', { x: 14800, width: 1000 });
    expect(warn).toHaveBeenCalledTimes(1);
    expect(canvas.width).toBe(2000);
    expect(calls.some((c) => c.name === 'rect')).toBe(true);
    warn.mockRestore();
  });

  it('paints only the part of a wide chart in view', () => {
    const { ctx, calls } = recordingContext();
    const line = Array.from({ length: 100 }, (_, i) => [i * 10, 50] as const);
    const chart: Chart = {
      width: 1000,
      height: 100,
      background: '#faf8f5',
      ops: [
        { op: 'rect', x: 10, y: 0, w: 20, h: 5, fill: '#111111' },
        { op: 'rect', x: 300, y: 0, w: 20, h: 5, fill: '#222222' },
        { op: 'polyline', points: line, stroke: '#2d6a5e', width: 2 },
        { op: 'area', points: [[0, 90], ...line, [990, 90]], fill: '#eeeeee' },
      ],
    };
    paintOps(ctx, chart, 2, { x: 295, width: 50 });
    expect(calls[0]).toMatchObject({ name: 'setTransform', args: [2, 0, 0, 2, -590, 0] });
    expect(calls.find((c) => c.name === 'fillRect')?.args).toEqual([295, 0, 50, 100]);
    expect(calls.filter((c) => c.name === 'rect').map((c) => c.args[0])).toEqual([300]);
    // From the point before the view to the point after it.
    expect(calls.filter((c) => c.name === 'moveTo').map((c) => c.args)).toEqual([
      [290, 50],
      [290, 90],
    ]);
    expect(calls.filter((c) => c.name === 'lineTo').length).toBe(6 + 7 + 1);
  });
});

describe('visiblePoints', () => {
  const p = [0, 10, 20, 30, 40].map((x) => [x, 0] as const);
  it.each([
    [15, 25, 1, 3],
    [-50, 5, 0, 1],
    [35, 100, 3, 4],
    [-10, 100, 0, 4],
  ])('[%i, %i] keeps points %i to %i', (l, r, from, to) => {
    expect(visiblePoints(p, l, r)).toEqual({ from, to });
  });
});
