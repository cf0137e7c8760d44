// The sprint pages' pure parts: stored texts, figures, highlights, the list
// row, the texts of durations, times and dates, the start checks and the two
// charts' drawing lists. Dates are checked in a fixed zone and locale.
import { describe, expect, it } from 'vitest';

import { record } from '$lib/testing/sprint-backend';
import type { DrawOp } from '$lib/stats/charts';
import type { Sprint } from '$lib/sprints/sprint.svelte';
import {
  chartTimeLabel,
  checkStart,
  cumulativeChart,
  dateLabel,
  formatDuration,
  highlights,
  listRow,
  paceNeeded,
  paceTimelineChart,
  parseChapters,
  parseSamples,
  sprintFigures,
  type Sample
} from './report';

// Before any date of the tables below is made.
process.env.TZ = 'America/New_York';

const LOCALE = 'en-US';

const finished = (over: Partial<Sprint> = {}): Sprint =>
  record({ status: 'completed', completed_at: 1_700_000_000_000, target_minutes: 25, ...over });
const samplesOf = (...words: number[]): Sample[] => words.map((w, i) => ({ end: (i + 1) * 20, words: w }));
const labels = (s: Sprint, samples: Sample[] = [], chapters = parseChapters(s.chapter_breakdown)) =>
  highlights(s, samples, chapters, LOCALE).map((h) => h.label);

describe('stored texts', () => {
  it('samples are read by end second, in ascending order; anything unreadable gives none', () => {
    expect(parseSamples('{"60":9,"20":12,"100":1}')).toEqual([
      { end: 20, words: 12 },
      { end: 60, words: 9 },
      { end: 100, words: 1 }
    ]);
    for (const bad of ['', '{}', '{ not json', '[3,4]', 'null', '7']) expect(parseSamples(bad)).toEqual([]);
  });

  it('chapters with words are read most words first, ties in stored order; unreadable text gives none', () => {
    const text =
      '[{"chapter_id":1,"chapter_title":"A","words":3},{"chapter_id":2,"chapter_title":"B","words":0},' +
      '{"chapter_id":3,"chapter_title":"","words":8},{"chapter_id":4,"chapter_title":"D","words":3},null]';
    expect(parseChapters(text).map((c) => c.chapter_id)).toEqual([3, 1, 4]);
    for (const bad of ['', '[]', '[{', '{"a":1}']) expect(parseChapters(bad)).toEqual([]);
  });
});

describe('figures and highlights', () => {
  it('25 minutes, 500 words of a 500 target, no pause: 20.0 wpm, goal 20.0, three highlights', () => {
    const s = finished({ actual_seconds: 1500, words_written: 500, target_words: 500 });
    const f = sprintFigures(s, []);
    expect([f.averageWpm.toFixed(1), f.goalWpm!.toFixed(1), f.peakWpm]).toEqual(['20.0', '20.0', 0]);
    expect(labels(s)).toEqual(['Goal Smasher', 'No Breaks', 'Wordsmith']);
    expect(highlights(s, [], [], LOCALE).at(-1)!.detail).toBe('500 words in one sprint');
    expect(listRow(s, 1_700_000_000_000, LOCALE)).toMatchObject({ duration: '25m', words: '500', rate: '20.0 wpm', goalHit: true, cutShort: false });
  });

  it('720 of a 600 target is 20% beyond it', () => {
    const h = highlights(finished({ words_written: 720, target_words: 600 }), [], [], LOCALE);
    expect(h.map((x) => x.label)).toEqual(['Goal Smasher', 'Overachiever', 'Wordsmith']);
    expect(h[1].detail).toBe('20% beyond target');
    expect(h[2].detail).toBe('720 words in one sprint');
    expect(labels(finished({ words_written: 719, target_words: 600 }))).toEqual(['Goal Smasher', 'Wordsmith']);
    expect(highlights(finished({ words_written: 12345 }), [], [], LOCALE)[0].detail).toBe('12,345 words in one sprint');
  });

  // [samples, highlights from the samples alone]
  const paces: [number[], string[]][] = [
    [[10, 10, 10, 10], []], // no variation at all is not "steady", it is flat
    [[10, 12, 10, 12], ['Sustained']],
    [[5, 5, 5, 20, 20, 20], ['Strong Finish']], // mean 12.5: no window reaches 25
    [[20, 20, 20, 5, 5, 5], ['Fast Starter']],
    [[2, 2, 2, 2, 20], ['Burst', 'Strong Finish']],
    [[2, 2, 2, 20, 20, 2, 2, 2, 2], ['Burst']], // both ends alike: neither finish nor start
    [[0, 0, 0], []],
    [[30, 1], []] // too few windows for any pace highlight
  ];
  it.each(paces)('samples %j earn %j', (words, expected) => {
    const s = finished({ status: 'aborted', words_written: 1 });
    expect(labels(s, samplesOf(...words))).toEqual(expected);
  });

  it('burst counts its windows', () => {
    const s = finished({ status: 'aborted' });
    expect(highlights(s, samplesOf(1, 1, 1, 1, 9), []).find((h) => h.label === 'Burst')!.detail).toBe('1 window at 2× your average');
    expect(highlights(s, samplesOf(1, 1, 1, 1, 1, 1, 9, 9), []).find((h) => h.label === 'Burst')!.detail).toBe(
      '2 windows at 2× your average'
    );
    expect(sprintFigures(s, samplesOf(10, 12, 10, 12)).variation).toBeCloseTo(1 / 11, 5);
  });

  it('10 s with 3 words is 18.0 wpm and no "No Breaks"; chapters with words count toward "Cross-Chapter"', () => {
    const short = finished({ actual_seconds: 10, words_written: 3 });
    expect(sprintFigures(short, []).averageWpm.toFixed(1)).toBe('18.0');
    expect(listRow(short).rate).toBe('18.0 wpm');
    expect(labels(short)).toEqual([]);
    expect(labels(finished({ actual_seconds: 61 }))).toEqual(['No Breaks']);
    expect(labels(finished({ actual_seconds: 600, paused_seconds: 1 }))).toEqual([]);
    const two = '[{"chapter_id":1,"chapter_title":"A","words":3},{"chapter_id":2,"chapter_title":"B","words":0}]';
    expect(labels(finished({ chapter_breakdown: two }))).toEqual([]);
    const three = '[{"chapter_id":1,"chapter_title":"A","words":3},{"chapter_id":2,"chapter_title":"","words":1}]';
    expect(highlights(finished({ chapter_breakdown: three }), [], parseChapters(three))[0].detail).toBe('Wrote across 2 chapters');
  });

  it('without time, samples or target the figures are 0 and there is no goal', () => {
    const f = sprintFigures(finished({ actual_seconds: 0, words_written: 40, target_words: null }), []);
    expect(f).toEqual({ elapsedMinutes: 0, averageWpm: 0, peakWpm: 0, goalWpm: null, mean: 0, deviation: 0, variation: 0 });
    expect(sprintFigures(finished({ target_words: 0 }), []).goalWpm).toBeNull();
    expect(sprintFigures(finished({ target_words: 100, target_minutes: 0 }), []).goalWpm).toBeNull();
    expect(sprintFigures(finished(), samplesOf(4, 9, 2)).peakWpm).toBe(27);
  });
});

describe('texts', () => {
  const durations: [number, string][] = [
    [0, '0s'],
    [59, '59s'],
    [60, '1m'],
    [90, '1m 30s'],
    [1500, '25m'],
    [3661, '61m 1s']
  ];
  it.each(durations)('%d seconds last %s', (s, text) => expect(formatDuration(s)).toBe(text));

  const times: [number, string][] = [
    [0, '0:00'],
    [20, '0:20'],
    [75, '1:15'],
    [600, '10:00'],
    [89.6, '1:30']
  ];
  it.each(times)('chart second %d reads %s', (s, text) => expect(chartTimeLabel(s)).toBe(text));

  it('a row without writing time shows the planned length and 0 wpm, and the cut-short tag', () => {
    expect(listRow(finished({ actual_seconds: 0, words_written: 0, status: 'aborted', target_minutes: 15 }))).toMatchObject({
      duration: '15m',
      rate: '0 wpm',
      cutShort: true,
      goalHit: false
    });
  });

  // 2024-03-10 is a Sunday, and the day daylight saving starts in New York.
  const now = new Date(2024, 2, 10, 12, 0).getTime();
  const dates: [string, number, string][] = [
    ['this morning', new Date(2024, 2, 10, 9, 5).getTime(), 'Today · 9:05 AM'],
    ['yesterday evening, across the clock change', new Date(2024, 2, 9, 23, 30).getTime(), 'Yesterday · 11:30 PM'],
    ['six days ago', new Date(2024, 2, 4, 14, 0).getTime(), 'Mon · 2:00 PM'],
    ['seven days ago', new Date(2024, 2, 3, 14, 0).getTime(), 'Mar 3 · 2:00 PM'],
    ['tomorrow', new Date(2024, 2, 11, 8, 0).getTime(), 'Mon · 8:00 AM']
  ];
  it.each(dates)('a sprint finished %s', (_, t, text) => expect(dateLabel(t, now, LOCALE)).toBe(text));

  it('a row is dated by its finish, else by its creation; no instant gives no label', () => {
    const created = new Date(2024, 2, 10, 7, 0).getTime();
    expect(listRow(finished({ completed_at: null, created_at: created }), now, LOCALE).when).toBe('Today · 7:00 AM');
    expect(dateLabel(null, now, LOCALE)).toBe('');
  });

  const paceLines: [unknown, unknown, { perMinute: string; perWord: string } | null][] = [
    [25, 500, { perMinute: '20', perWord: '3.0s' }],
    [30, 500, { perMinute: '16.7', perWord: '3.6s' }],
    [60, 50, { perMinute: '0.8', perWord: '72s' }],
    [10, 60, { perMinute: '6', perWord: '10s' }],
    [25, '', null],
    [25, 0, null],
    [0, 500, null],
    ['', 500, null],
    [null, null, null]
  ];
  it.each(paceLines)('timer %j with target %j needs %j', (t, w, line) => expect(paceNeeded(t, w)).toEqual(line));

  const starts: [unknown, unknown, ReturnType<typeof checkStart>][] = [
    [25, '', { ok: true, minutes: 25, words: null }],
    [25, null, { ok: true, minutes: 25, words: null }],
    [5, 300, { ok: true, minutes: 5, words: 300 }],
    [2.5, 10, { ok: true, minutes: 2.5, words: 10 }], // the commands refuse it later
    [500, '', { ok: true, minutes: 500, words: null }], // the field's bounds are the field's alone
    ['', 300, { ok: false, message: 'Please enter a timer length of at least 1 minute' }],
    [0, 300, { ok: false, message: 'Please enter a timer length of at least 1 minute' }],
    [null, '', { ok: false, message: 'Please enter a timer length of at least 1 minute' }],
    [25, 0, { ok: false, message: 'Target words must be a positive number (or leave blank)' }],
    [25, 'abc', { ok: false, message: 'Target words must be a positive number (or leave blank)' }]
  ];
  it.each(starts)('start with timer %j and target %j: %j', (t, w, result) => expect(checkStart(t, w)).toEqual(result));
});

describe('charts', () => {
  const ofKind = <K extends DrawOp['op']>(ops: DrawOp[], kind: K) => ops.filter((o): o is Extract<DrawOp, { op: K }> => o.op === kind);

  it('the pace timeline of 500 words in 25 minutes: goal 6.67 per window, bars coloured against it', () => {
    const s = finished({ target_words: 500, target_minutes: 25 });
    const chart = paceTimelineChart(s, samplesOf(4, 7, 0, 10), 470);
    expect([chart.width, chart.height]).toEqual([470, 220]);
    // Top of the scale: ceil(1.18 × 10) = 12; grid labels 0, 3, 6, 9, 12.
    const texts = ofKind(chart.ops, 'text');
    expect(texts.filter((t) => t.align === 'right').map((t) => [t.text, t.y])).toEqual([
      ['0', 190],
      ['3', 147],
      ['6', 104],
      ['9', 61],
      ['12', 18]
    ]);
    // Four slots of 100 px across a 400 px plot; bars 72 px wide and centred.
    const bars = ofKind(chart.ops, 'rect');
    expect(bars.map((b) => [b.x, b.w, b.fill])).toEqual([
      [66, 72, '#9ecac2'],
      [166, 72, '#2d6a5e'],
      [266, 72, '#9ecac2'],
      [366, 72, '#2d6a5e']
    ]);
    expect(bars[3].h).toBeCloseTo((10 / 12) * 172, 6);
    expect(bars[2].h).toBe(1); // an empty window still shows
    const goal = ofKind(chart.ops, 'line').find((l) => l.stroke === '#d97706')!;
    expect(goal.y1).toBeCloseTo(190 - ((500 * 20) / 1500 / 12) * 172, 6);
    expect(goal.dash).toEqual([4, 4]);
    expect(texts.find((t) => t.text === 'goal pace')).toMatchObject({ x: 56, align: 'left' });
    expect(texts.filter((t) => t.align === 'center').map((t) => [t.text, t.x])).toEqual([
      ['0:20', 102],
      ['0:40', 202],
      ['1:00', 302],
      ['1:20', 402]
    ]);
  });

  it('without a target there is no goal line, and labels thin out to every k-th window and the last', () => {
    const chart = paceTimelineChart(finished(), samplesOf(...Array.from({ length: 17 }, () => 3)), 0);
    expect(chart.width).toBe(700);
    expect(ofKind(chart.ops, 'line').some((l) => l.stroke === '#d97706')).toBe(false);
    expect(ofKind(chart.ops, 'rect').every((b) => b.fill === '#9ecac2')).toBe(true);
    // k = floor(17 / 8) = 2: windows 1, 3, …, 17 (the last is among them).
    expect(
      ofKind(chart.ops, 'text')
        .filter((t) => t.align === 'center')
        .map((t) => t.text)
    ).toEqual(['0:20', '1:00', '1:40', '2:20', '3:00', '3:40', '4:20', '5:00', '5:40']);
  });

  it('the cumulative chart runs to the target time, with the steady pace line from 0 to the target', () => {
    const s = finished({ target_words: 500, target_minutes: 25 });
    const chart = cumulativeChart(s, samplesOf(100, 50), 670);
    const line = ofKind(chart.ops, 'polyline')[0];
    // 600 px wide plot over 1500 s, 172 px high over 500 words.
    expect(line.points).toEqual([
      [52, 190],
      [52 + 8, 190 - (100 / 500) * 172],
      [52 + 16, 190 - (150 / 500) * 172]
    ]);
    expect(ofKind(chart.ops, 'circle')).toEqual([{ op: 'circle', x: 68, y: 190 - 0.3 * 172, r: 3.5, fill: '#2d6a5e' }]);
    const area = ofKind(chart.ops, 'area')[0];
    expect(area.points.slice(-2)).toEqual([
      [68, 190],
      [52, 190]
    ]);
    const pace = ofKind(chart.ops, 'line').find((l) => l.dash?.[0] === 5)!;
    expect([pace.x1, pace.y1, pace.x2, pace.y2]).toEqual([52, 190, 652, 18]);
    const texts = ofKind(chart.ops, 'text');
    expect(texts.filter((t) => t.align === 'center').map((t) => t.text)).toEqual(['0:00', '4:10', '8:20', '12:30', '16:40', '20:50', '25:00']);
    expect(texts.filter((t) => t.align === 'left').map((t) => [t.text, t.x])).toEqual([
      ['actual', 78],
      ['goal pace', 148]
    ]);
  });

  it('without a target the scale is the words written and time past the plan stretches the axis', () => {
    const s = finished({ target_words: null, target_minutes: 1 });
    const chart = cumulativeChart(s, samplesOf(5, 5, 5, 5), 700);
    const line = ofKind(chart.ops, 'polyline')[0];
    expect(line.points.at(-1)).toEqual([52 + 630, 18]); // 80 s of writing past a 60 s plan
    expect(ofKind(chart.ops, 'line').some((l) => l.stroke === '#d97706')).toBe(false);
    expect(
      ofKind(chart.ops, 'text')
        .filter((t) => t.align === 'right')
        .map((t) => t.text)
    ).toEqual(['0', '5', '10', '15', '20']);
    expect(ofKind(chart.ops, 'text').some((t) => t.text === 'goal pace')).toBe(false);
  });
});
