// @vitest-environment happy-dom
// The Stats page's controller against a recording host: a load that fails
// part way keeps what it read, a settings answer that is no whole number
// reads as the defaults, a refused save leaves the stored values as they
// were, a failed day reads as a day without activity, the metric is stored
// only after the load and only when it changes, and the calendar's pointer
// matches the cells of the year last drawn.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { CAL_LEFT, CAL_TOP, DEFAULT_PALETTE, PITCH } from './charts';
import { localDateText } from './figures';
import { StatsPageController } from './stats-page.svelte';

let host: FakeHost;

const today = () => localDateText(new Date());
const record = (date: string, net: number) => ({
  date,
  words_added: net,
  words_deleted: 0,
  net_words: net,
  active_minutes: 3,
  chapters_touched: '[1]',
  words_typed: net
});

beforeEach(() => {
  host = new FakeHost().install();
  host
    .on('get_all_daily_stats', () => [record(today(), 120)])
    .on('get_writing_settings', () => ({ daily_goal: 1000, session_gap_minutes: 30 }))
    .on('get_manuscript_word_history', () => [[today(), 120]])
    .on('get_project_setting', () => null)
    .on('set_project_setting', () => null)
    .on('update_writing_settings', () => null)
    .on('get_hourly_breakdown', () => []);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function loaded(): Promise<StatsPageController> {
  const stats = new StatsPageController();
  await stats.load();
  host.calls = [];
  return stats;
}

const stored = () => host.callsOf('set_project_setting');
const errors = () => current_toasts().filter((t) => t.type === 'error').map((t) => t.message);

describe('loading', () => {
  it('keeps what it read before a failure, and still stores the metric once', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.fail('get_manuscript_word_history', 'disk I/O trouble');
    host.on('get_writing_settings', () => ({ daily_goal: 1600, session_gap_minutes: 45 }));
    const stats = new StatsPageController();
    await stats.load();
    expect(warn).toHaveBeenCalledTimes(1);
    expect([stats.loading, stats.settingsReady, stats.goalField, stats.gapField, stats.days.length, stats.history]).toEqual([false, true, 1600, 45, 1, []]);
    expect(host.callsOf('get_project_setting')).toEqual([]);
    expect(stored()).toEqual([{ key: 'stats_metric', value: 'net' }]);
    expect(stats.growth(600, DEFAULT_PALETTE)).toBeNull();
  });

  it('reads answers of the wrong shape as nothing recorded and the default settings', async () => {
    host.on('get_all_daily_stats', () => ({ rows: 3 })).on('get_writing_settings', () => ({ daily_goal: 'lots', session_gap_minutes: 7.5 }));
    const stats = new StatsPageController();
    await stats.load();
    expect([stats.days, stats.goalField, stats.gapField, stats.settingsReady, stats.todayValue]).toEqual([[], 1000, 30, true, 0]);
    expect(stats.last30(600, DEFAULT_PALETTE)).toBeNull();
  });
});

describe('the metric', () => {
  it('is not stored while loading; the stored one wins and is stored when the load ends', async () => {
    let release: (v: unknown) => void = () => {};
    host.on('get_all_daily_stats', () => new Promise((r) => (release = r))).on('get_project_setting', () => 'typed');
    const stats = new StatsPageController();
    const load = stats.load();
    stats.chooseMetric('net');
    stats.chooseMetric('typed');
    stats.chooseMetric('net');
    expect(stored()).toEqual([]);
    release([]);
    await load;
    expect(stats.metric).toBe('typed');
    expect(stored()).toEqual([{ key: 'stats_metric', value: 'typed' }]);
  });

  it('is stored on every change and not when the shown one is chosen again', async () => {
    const stats = await loaded();
    stats.chooseMetric('net');
    stats.chooseMetric('typed');
    stats.chooseMetric('typed');
    stats.chooseMetric('net');
    expect(stored().map((a) => a.value)).toEqual(['typed', 'net']);
  });
});

describe('the settings', () => {
  it('are not sent before they have been read', async () => {
    const stats = new StatsPageController();
    await stats.saveSettings();
    expect(host.callsOf('update_writing_settings')).toEqual([]);
  });

  it('an emptied field goes back to the value last stored, which a refused save leaves as it was', async () => {
    const stats = await loaded();
    host.fail('update_writing_settings', 'database is locked');
    stats.goalField = 750;
    await stats.saveSettings();
    expect(errors().at(-1)).toBe('Could not save the writing settings: database is locked');
    expect(stats.goalField).toBe(750);
    host.on('update_writing_settings', () => null);
    stats.goalField = null;
    await stats.saveSettings();
    expect(stats.goalField).toBe(1000);
    stats.gapField = 2.5;
    await stats.saveSettings();
    expect(stats.gapField).toBe(30);
    // A save that went through is the value an emptied field goes back to.
    stats.goalField = 1600;
    await stats.saveSettings();
    stats.goalField = null;
    await stats.saveSettings();
    expect(stats.goalField).toBe(1600);
    expect(host.callsOf('update_writing_settings')).toEqual([
      { dailyGoal: 750, sessionGapMinutes: 30 },
      { dailyGoal: 1000, sessionGapMinutes: 30 },
      { dailyGoal: 1000, sessionGapMinutes: 30 },
      { dailyGoal: 1600, sessionGapMinutes: 30 },
      { dailyGoal: 1600, sessionGapMinutes: 30 }
    ]);
  });

  it('Enter stores them, but not while a word is being composed, nor another key', async () => {
    const stats = await loaded();
    stats.saveOnEnter(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true }));
    stats.saveOnEnter(new KeyboardEvent('keydown', { key: 'Tab' }));
    stats.saveOnEnter(new KeyboardEvent('keydown', { key: 'Enter' }));
    await vi.waitFor(() => expect(host.callsOf('update_writing_settings')).toHaveLength(1));
  });
});

describe('a day by the hour', () => {
  it('a failed answer shows the day without activity, and is told on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('get_hourly_breakdown', 'no such table');
    const stats = await loaded();
    await stats.openDay('2025-06-18');
    expect([stats.selectedDay, stats.hoursLoading, stats.hours]).toEqual(['2025-06-18', false, []]);
    expect(error).toHaveBeenCalledWith('[stats] hourly error:', expect.anything());
  });

  it('a day closed before its answer came stays closed', async () => {
    let release: (v: unknown) => void = () => {};
    host.on('get_hourly_breakdown', () => new Promise((r) => (release = r)));
    const stats = await loaded();
    const open = stats.openDay('2025-06-18');
    stats.closeDay();
    release([{ hour: 9, words_added: 5, words_deleted: 0, net_words: 5, events: 1 }]);
    await open;
    expect([stats.selectedDay, stats.hours, stats.hoursLoading]).toEqual([null, [], false]);
  });
});

describe('the calendar', () => {
  // The first cell of the drawn year (1 January) and a point off every cell.
  const jan1 = (year: number) => ({ x: CAL_LEFT + 5, y: CAL_TOP + new Date(year, 0, 1, 12).getDay() * PITCH + 5 });

  it('matches the pointer against the year last drawn; a click on the open day closes it', async () => {
    const stats = await loaded();
    stats.previousYear();
    stats.calendar(DEFAULT_PALETTE);
    const year = stats.currentYear - 1;
    const { x, y } = jan1(year);
    stats.hover(x, y, 1200);
    expect(stats.tooltip).toMatchObject({ align: 'start', x: CAL_LEFT });
    stats.hover(1, 1, 1200);
    expect(stats.tooltip).toBeNull();
    stats.hover(x, y, 1200);
    stats.calendar(DEFAULT_PALETTE); // drawn again: the old tooltip goes
    expect(stats.tooltip).toBeNull();
    stats.pick(x, y);
    await vi.waitFor(() => expect(stats.hoursLoading).toBe(false));
    expect(stats.selectedDay).toBe(`${year}-01-01`);
    stats.pick(1, 1);
    expect(stats.selectedDay).toBe(`${year}-01-01`);
    stats.pick(x, y);
    expect(stats.selectedDay).toBeNull();
    expect(host.callsOf('get_hourly_breakdown')).toEqual([{ date: `${year}-01-01` }]);
  });
});
