// The Stats page's figures and chart geometry, run in two time zones far
// from UTC (one of them shifting for daylight saving inside the tested
// weeks): every date is local, so the answers must not change.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  calendarChart,
  calendarColour,
  cellAt,
  chartGoal,
  growthChart,
  growthLabelIndices,
  hourlyChart,
  last30Chart,
  last30Days,
  type DrawOp
} from './charts';
import {
  dayStreak,
  dayValue,
  goalProgress,
  hourLabel,
  localDateText,
  noonOf,
  parseMetric,
  summarise,
  summariseHours,
  todayRecord,
  wholeNumber,
  type DailyStats
} from './figures';

const day = (date: string, net: number, typed = 0): DailyStats => ({
  date,
  words_added: Math.max(net, 0),
  words_deleted: Math.max(-net, 0),
  net_words: net,
  active_minutes: 0,
  chapters_touched: '[]',
  words_typed: typed
});
const texts = (ops: DrawOp[]) => ops.flatMap((o) => (o.op === 'text' ? [o.text] : []));
const rects = (ops: DrawOp[]) => ops.filter((o): o is Extract<DrawOp, { op: 'rect' }> => o.op === 'rect');

for (const zone of ['Pacific/Kiritimati', 'America/St_Johns']) {
  describe(`in ${zone}`, () => {
    const saved = process.env.TZ;
    beforeAll(() => {
      process.env.TZ = zone;
    });
    afterAll(() => {
      process.env.TZ = saved;
    });

    it('runs in that zone', () => {
      const offset = new Date(2024, 0, 15, 12).getTimezoneOffset();
      expect(offset).toBe(zone === 'Pacific/Kiritimati' ? -840 : 210);
    });

    it('writes and reads local dates at noon', () => {
      // Early morning: the UTC date is another one in both zones.
      expect(localDateText(new Date(2024, 2, 10, 0, 30))).toBe('2024-03-10');
      expect(localDateText(new Date(2024, 2, 10, 23, 30))).toBe('2024-03-10');
      const noon = noonOf('2024-03-10')!;
      expect([noon.getFullYear(), noon.getMonth(), noon.getDate(), noon.getHours()]).toEqual([2024, 2, 10, 12]);
      expect(noonOf('2024-3-10')).toBeNull();
    });

    describe('day streak', () => {
      // St. John's moves its clocks on 10 March 2024, inside these streaks.
      // Built inside each test: the zone is set when the tests run, not when they are collected.
      const now = () => new Date(2024, 2, 11, 8, 15);
      const before = [day('2024-03-08', 10), day('2024-03-09', 20), day('2024-03-10', 30)];
      it.each([
        ['today empty', before, 3],
        ['today written', [...before, day('2024-03-11', 1)], 4],
        ['a negative day breaks it', [day('2024-03-07', 5), day('2024-03-08', -1), day('2024-03-09', 20), day('2024-03-10', 30)], 2],
        ['a gap yesterday ends it', [day('2024-03-09', 20), day('2024-03-11', 3)], 1],
        ['nothing', [], 0]
      ])('%s', (_name, days, streak) => {
        expect(dayStreak(days, 'net', now())).toBe(streak);
      });
      it('follows the metric', () => {
        const typed = [day('2024-03-10', -4, 12), day('2024-03-11', 0, 3)];
        expect(dayStreak(typed, 'typed', now())).toBe(2);
        expect(dayStreak(typed, 'net', now())).toBe(0);
      });
      it('stops at 365 days', () => {
        const all: DailyStats[] = [];
        for (let i = 0; i < 400; i++) all.push(day(localDateText(new Date(2024, 2, 11 - i, 12)), 1));
        expect(dayStreak(all, 'net', now())).toBe(365);
      });
    });

    it('best day, total, writing days and average', () => {
      const days = [day('2024-03-01', 500), day('2024-03-02', -200), day('2024-03-03', 300)];
      expect(summarise(days, 'net')).toEqual({ best: 500, total: 600, writingDays: 2, average: 300 });
      expect(summarise([day('2024-03-01', -5)], 'net')).toEqual({ best: 0, total: -5, writingDays: 0, average: 0 });
      expect(summarise([day('2024-03-01', 1), day('2024-03-02', 2)], 'net').average).toBe(2); // 1.5 rounds up
    });

    it('today record and day values', () => {
      const now = new Date(2024, 2, 11, 0, 5);
      expect(todayRecord([day('2024-03-11', 7)], now).net_words).toBe(7);
      expect(todayRecord([day('2024-03-10', 7)], now)).toMatchObject({ date: '2024-03-11', net_words: 0, active_minutes: 0, words_typed: 0 });
      expect(dayValue({ date: 'x' } as DailyStats, 'typed')).toBe(0);
      expect(dayValue(null, 'net')).toBe(0);
    });

    it('goal progress', () => {
      expect(goalProgress(-120, 1000)).toEqual({ percent: -12, fill: 0 });
      expect(goalProgress(1500, 1000)).toEqual({ percent: 150, fill: 100 });
      expect(goalProgress(333, 1000)?.percent).toBe(33);
      expect(goalProgress(333, 1000)?.fill).toBeCloseTo(33.3);
      expect(goalProgress(5, 0)).toBeNull();
      expect(goalProgress(5, -10)).toBeNull();
    });

    describe('calendar', () => {
      it.each([
        // year, first grid day (a Sunday), weeks, cells drawn in a past year
        [2024, '2023-12-31', 53, 366],
        [2025, '2024-12-29', 53, 365],
        [2022, '2021-12-26', 53, 365],
        [2023, '2023-01-01', 53, 365]
      ])('%i: weeks and cells', (year, _start, weeks, cells) => {
        const chart = calendarChart(year, [], 'net', new Date(2030, 0, 1, 9));
        expect(chart.width).toBe(40 + weeks * 21 + 20);
        expect(chart.height).toBe(182);
        expect(chart.cells).toHaveLength(cells);
        expect(chart.cells[0].date).toBe(`${year}-01-01`);
        expect(chart.cells[chart.cells.length - 1].date).toBe(`${year}-12-31`);
        const jan1 = new Date(year, 0, 1, 12).getDay();
        expect(chart.cells[0]).toMatchObject({ left: 40, top: 25 + jan1 * 21, size: 18 });
      });

      it('stops at today in the current year and names the months with a drawn Sunday', () => {
        const now = new Date(2025, 2, 5, 1, 0);
        const chart = calendarChart(2025, [day('2025-03-05', 40)], 'net', now, undefined, (d) => `m${d.getMonth()}`);
        expect(chart.cells).toHaveLength(31 + 28 + 5);
        expect(chart.cells.at(-1)).toMatchObject({ date: '2025-03-05', value: 40 });
        // 5 January, 2 February and 2 March are the first Sundays.
        const labels = chart.ops.filter((o) => o.op === 'text' && o.text.startsWith('m'));
        expect(labels).toEqual([
          expect.objectContaining({ text: 'm0', x: 40 + 1 * 21, y: 17, size: 11, align: 'left' }),
          expect.objectContaining({ text: 'm1', x: 40 + 5 * 21 }),
          expect.objectContaining({ text: 'm2', x: 40 + 9 * 21 })
        ]);
        expect(texts(chart.ops).filter((t) => !t.startsWith('m'))).toEqual(['Sun', 'Mon', 'Wed', 'Fri']);
      });

      it('shades writing days by the largest of the shown year', () => {
        const days = [day('2024-02-01', 400), day('2024-02-02', 40), day('2024-02-03', -9), day('2023-05-05', 9000)];
        const chart = calendarChart(2024, days, 'net', new Date(2024, 11, 31, 20), { ...DEFAULTS, borderLight: 'LIGHT' });
        const fillOf = (date: string) => {
          const i = chart.cells.findIndex((c) => c.date === date);
          return rects(chart.ops)[i].fill;
        };
        expect(fillOf('2024-02-01')).toBe('rgb(45, 106, 94)');
        expect(fillOf('2024-02-02')).toBe('rgb(207, 217, 213)'); // 0.1 is raised to 0.15
        expect(fillOf('2024-02-03')).toBe('LIGHT');
        expect(fillOf('2024-02-04')).toBe('LIGHT');
        expect(rects(chart.ops).every((r) => r.radius === 3 && r.w === 18)).toBe(true);
      });

      it('colours at the ends of the scale', () => {
        expect(calendarColour(1)).toBe('rgb(45, 106, 94)');
        expect(calendarColour(0.15)).toBe('rgb(207, 217, 213)');
        expect(calendarColour(0.01)).toBe('rgb(207, 217, 213)');
        expect(calendarColour(0.5)).toBe('rgb(140, 171, 164)');
      });

      it('finds the cell under the pointer', () => {
        const chart = calendarChart(2024, [], 'net', new Date(2030, 0, 1, 9));
        const first = chart.cells[0];
        expect(cellAt(chart.cells, first.left, first.top)?.date).toBe('2024-01-01');
        expect(cellAt(chart.cells, first.left + 17.9, first.top + 17.9)?.date).toBe('2024-01-01');
        expect(cellAt(chart.cells, first.left + 18, first.top)).toBeNull(); // the gap
        expect(cellAt(chart.cells, 5, 5)).toBeNull();
      });
    });

    describe('last 30 days', () => {
      const now = () => new Date(2024, 2, 11, 23, 50);
      it('ends today, oldest first', () => {
        const bars = last30Days([day('2024-03-11', 5), day('2024-02-11', 9)], 'net', now());
        expect(bars).toHaveLength(30);
        expect(bars[0]).toEqual({ date: '2024-02-11', dayOfMonth: 11, value: 9 });
        expect(bars[29]).toEqual({ date: '2024-03-11', dayOfMonth: 11, value: 5 });
        expect(new Set(bars.map((b) => b.date)).size).toBe(30);
      });

      it('a goal of 0 draws the line at 1000 and measures against it', () => {
        expect(chartGoal(0)).toBe(1000);
        expect(chartGoal(null)).toBe(1000);
        const bars = last30Days([day('2024-03-10', 1000), day('2024-03-11', 999), day('2024-03-09', 2000)], 'net', now());
        const chart = last30Chart(bars, 0, 660, DEFAULTS);
        const line = chart.ops.find((o) => o.op === 'line');
        expect(line).toMatchObject({ x1: 50, x2: 650, y1: 15 + 140 * 0.5, dash: [4, 4], stroke: '#d97706' });
        expect(chart.ops.find((o) => o.op === 'text' && o.text === 'Goal')).toMatchObject({ x: 630, y: 15 + 70 - 3 });
        const fills = rects(chart.ops).map((r) => [r.h, r.fill]);
        expect(fills).toEqual([
          [140, DEFAULTS.accent],
          [70, DEFAULTS.accent],
          [69.93, '#9ecac2']
        ]);
      });

      it('bar width, positions and day labels', () => {
        const bars = last30Days([day('2024-02-11', 10)], 'net', now());
        const narrow = last30Chart(bars, 1000, 0);
        expect(narrow.width).toBe(600);
        expect(rects(narrow.ops)[0]).toMatchObject({ x: 50, w: 16 });
        expect(last30Chart(bars, 1000, 300).ops.find((o) => o.op === 'rect')).toMatchObject({ w: 12 });
        const labels = narrow.ops.filter((o) => o.op === 'text' && o.text !== 'Goal');
        // Every third bar and the last one.
        expect(texts(labels)).toEqual(['11', '14', '17', '20', '23', '26', '29', '3', '6', '9', '11']);
        expect(labels[1]).toMatchObject({ x: 50 + 3 * 18 + 8, y: 175, align: 'center', size: 9 });
      });
    });

    describe('hourly view', () => {
      it.each([
        [0, '12a'],
        [1, '1a'],
        [11, '11a'],
        [12, '12p'],
        [13, '1p'],
        [23, '11p']
      ])('hour %i is %s', (h, label) => {
        expect(hourLabel(h)).toBe(label);
      });

      it('draws bars only for hours with a change', () => {
        const hours = [
          { hour: 9, words_added: 125, words_deleted: 20, net_words: 105, events: 3 },
          { hour: 14, words_added: 0, words_deleted: 35, net_words: -35, events: 1 },
          { hour: 20, words_added: 0, words_deleted: 0, net_words: 0, events: 2 }
        ];
        expect(hourlyChart(hours, 0).width).toBe(500);
        const chart = hourlyChart(hours, 480, DEFAULTS);
        expect(chart.height).toBe(160);
        const bars = rects(chart.ops);
        expect(bars).toEqual([
          { op: 'rect', x: 45 + 9 * 18, y: 15, w: 16, h: 60, fill: DEFAULTS.accent },
          { op: 'rect', x: 45 + 14 * 18, y: 75, w: 16, h: (35 / 105) * 60, fill: DEFAULTS.danger }
        ]);
        expect(texts(chart.ops)).toEqual(['+105', '9a', '-35', '2p']);
        expect(chart.ops[0]).toMatchObject({ op: 'line', x1: 45, x2: 470, y1: 75 });
        expect(summariseHours(hours)).toEqual({ net: 70, added: 125, deleted: 55, activeHours: 3 });
      });
    });

    describe('manuscript growth', () => {
      it('labels every second point of 12', () => {
        expect(growthLabelIndices(12)).toEqual([0, 2, 4, 6, 8, 10]);
        expect(growthLabelIndices(5)).toEqual([0, 1, 2, 3, 4]);
        const history = Array.from({ length: 12 }, (_, i): [string, number] => [`2024-03-${String(i + 1).padStart(2, '0')}`, 100 * (i + 1)]);
        const chart = growthChart(history, 680, DEFAULTS, String);
        const dates = chart.ops.filter((o) => o.op === 'text' && o.text.includes('-'));
        expect(texts(dates)).toEqual(['03-01', '03-03', '03-05', '03-07', '03-09', '03-11']);
        expect(dates[1]).toMatchObject({ x: 60 + (2 / 11) * 600, y: 195 });
        expect(texts(chart.ops).filter((t) => !t.includes('-'))).toEqual(['0', '300', '600', '900', '1200']);
        const line = chart.ops.find((o) => o.op === 'polyline');
        expect(line && line.op === 'polyline' && line.points.at(-1)).toEqual([660, 20]);
      });

      it('draws nothing with fewer than two points', () => {
        expect(growthChart([['2024-03-01', 5]], 600).ops).toEqual([]);
        expect(growthChart([], 0)).toEqual({ width: 600, height: 200, ops: [] });
      });
    });
  });
}

const DEFAULTS = {
  bgWarm: '#faf8f5',
  border: '#e5e1da',
  borderLight: '#eeeae4',
  accent: '#2d6a5e',
  danger: '#b85450',
  textSecondary: '#6b6560',
  textMuted: '#9e9891'
};

describe('settings and metric', () => {
  it('sends only whole numbers', () => {
    expect(wholeNumber(500)).toBe(500);
    expect(wholeNumber(-5)).toBe(-5);
    for (const bad of [null, undefined, 2.5, NaN, Infinity, '30', 2 ** 60]) expect(wholeNumber(bad)).toBeNull();
  });
  it('reads a stored metric', () => {
    expect(parseMetric('typed')).toBe('typed');
    expect(parseMetric('net')).toBe('net');
    for (const other of [null, 'Typed', '', 'typed ']) expect(parseMetric(other)).toBe('net');
  });
});
