// @vitest-environment happy-dom
// The Stats page against a recording host: the load sequence and its
// failures, the stored metric, the settings fields (whole numbers only, never
// usable before the stored values are known) and the hourly view, whose late
// answers for a day no longer open are dropped.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { CAL_LEFT, CAL_TOP, PITCH } from '$lib/stats/charts';
import StatsPage from './StatsPage.svelte';

let host: FakeHost;
let mounted: ReturnType<typeof mount> | null = null;

const today = () => {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};
const record = (date: string, net: number, typed: number) => ({
  date,
  words_added: Math.max(net, 0),
  words_deleted: Math.max(-net, 0),
  net_words: net,
  active_minutes: 7,
  chapters_touched: '[1]',
  words_typed: typed
});

beforeEach(() => {
  host = new FakeHost().install();
  host
    .on('get_all_daily_stats', () => [record(today(), 120, 40)])
    .on('get_writing_settings', () => ({ daily_goal: 1000, session_gap_minutes: 30 }))
    .on('get_manuscript_word_history', () => [])
    .on('get_project_setting', () => null)
    .on('set_project_setting', () => null)
    .on('update_writing_settings', () => null)
    .on('get_hourly_breakdown', () => []);
});

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

async function render(): Promise<HTMLElement> {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted = mount(StatsPage, { target });
  await settle();
  return target;
}

const field = (t: HTMLElement, i: number) => t.querySelectorAll<HTMLInputElement>('.setting input')[i];
async function edit(input: HTMLInputElement, value: string): Promise<void> {
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  input.dispatchEvent(new FocusEvent('blur'));
  await settle();
}

/** Clicks the calendar cell of a date of the current year. */
function clickDay(t: HTMLElement, date: Date): void {
  const jan1 = new Date(date.getFullYear(), 0, 1, 12);
  const noon = new Date(date.getFullYear(), date.getMonth(), date.getDate(), 12);
  const week = Math.floor((Math.round((noon.getTime() - jan1.getTime()) / 86_400_000) + jan1.getDay()) / 7);
  const canvas = t.querySelector<HTMLCanvasElement>('canvas.calendar')!;
  canvas.dispatchEvent(
    new MouseEvent('click', { bubbles: true, clientX: CAL_LEFT + week * PITCH + 5, clientY: CAL_TOP + noon.getDay() * PITCH + 5 })
  );
}

describe('stats page', () => {
  it('loads in order, shows the figures and stores the default metric', async () => {
    const t = await render();
    expect(host.calls.map((c) => c.command).filter((c) => c !== 'ensure_app_data_dir')).toEqual([
      'get_all_daily_stats',
      'get_writing_settings',
      'get_manuscript_word_history',
      'get_project_setting',
      'set_project_setting'
    ]);
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'stats_metric', value: 'net' }]);
    expect(t.querySelector('.card.highlight .value')?.textContent).toBe('120');
    expect(t.querySelector('.card.highlight .label')?.textContent).toBe('Words Today');
    expect(t.querySelector('.goal-text')?.textContent).toBe('12% of goal');
    const labels = [...t.querySelectorAll('.card .label')].map((e) => e.textContent);
    expect(labels).toEqual(['Words Today', 'Day Streak', 'Minutes Active', 'Avg Words/Day', 'Best Day', 'Days Writing']);
    expect([...t.querySelectorAll('.card .value')].map((e) => e.textContent)).toEqual(['120', '1', '7', '120', '120', '1']);
  });

  it('switches the metric and stores it; a foreign stored value is overwritten', async () => {
    host.on('get_project_setting', () => 'weekly');
    const t = await render();
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'stats_metric', value: 'net' }]);
    [...t.querySelectorAll<HTMLButtonElement>('.metric button')].find((b) => b.textContent === 'Words Typed')!.click();
    await settle();
    expect(t.querySelector('.card.highlight .label')?.textContent).toBe('Typed Today');
    expect(t.querySelector('.card.highlight .value')?.textContent).toBe('40');
    expect(host.callsOf('set_project_setting').at(-1)).toEqual({ key: 'stats_metric', value: 'typed' });
  });

  it('a stored "typed" is the metric from the start', async () => {
    host.on('get_project_setting', () => 'typed');
    const t = await render();
    expect(t.querySelector('.card.highlight .label')?.textContent).toBe('Typed Today');
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'stats_metric', value: 'typed' }]);
  });

  it('a failed load shows what it has, keeps the fields disabled and sends nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.fail('get_all_daily_stats', 'disk I/O trouble');
    const t = await render();
    expect(warn).toHaveBeenCalledWith('Stats load failed:', expect.anything());
    expect(t.querySelector('.loading')).toBeNull();
    expect(t.querySelector('.card.highlight .value')?.textContent).toBe('0');
    expect(field(t, 0).disabled).toBe(true);
    expect(field(t, 1).disabled).toBe(true);
    await edit(field(t, 0), '500');
    expect(host.callsOf('update_writing_settings')).toEqual([]);
    expect(host.callsOf('set_project_setting')).toEqual([{ key: 'stats_metric', value: 'net' }]);
  });

  it('sends both values as whole numbers; an empty field or a fraction gets its stored value back', async () => {
    const t = await render();
    expect(field(t, 0).disabled).toBe(false);
    await edit(field(t, 1), '30'); // unchanged: still sent
    await edit(field(t, 0), '');
    expect(field(t, 0).value).toBe('1000');
    await edit(field(t, 1), '2.5');
    expect(field(t, 1).value).toBe('30');
    await edit(field(t, 0), '20000'); // outside the spinner's bounds: sent as typed
    expect(host.callsOf('update_writing_settings')).toEqual([
      { dailyGoal: 1000, sessionGapMinutes: 30 },
      { dailyGoal: 1000, sessionGapMinutes: 30 },
      { dailyGoal: 1000, sessionGapMinutes: 30 },
      { dailyGoal: 20000, sessionGapMinutes: 30 }
    ]);
    // The goal bar follows the field.
    expect(t.querySelector('.goal-text')?.textContent).toBe('1% of goal');
  });

  it('Enter in a field stores both values without leaving it', async () => {
    const t = await render();
    const goal = field(t, 0);
    goal.focus();
    goal.value = '1600';
    goal.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    goal.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(host.callsOf('update_writing_settings')).toEqual([{ dailyGoal: 1600, sessionGapMinutes: 30 }]);
    expect(document.activeElement).toBe(goal);
  });

  it('a refused save is shown and the field keeps what was typed', async () => {
    host.fail('update_writing_settings', 'database is locked');
    const t = await render();
    await edit(field(t, 0), '750');
    expect(field(t, 0).value).toBe('750');
    expect(current_toasts().some((x) => x.type === 'error' && x.message.includes('database is locked'))).toBe(true);
  });

  it('opens and closes a day; a late answer for a day no longer open is dropped', async () => {
    // A day with an earlier day of the same year before it, whatever today is.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 5, 18, 10));
    const now = new Date();
    const first = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 12);
    const firstText = `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, '0')}-${String(first.getDate()).padStart(2, '0')}`;
    let release: (v: unknown) => void = () => {};
    host.on('get_hourly_breakdown', (a) =>
      a.date === firstText
        ? new Promise((r) => (release = r))
        : [{ hour: 9, words_added: 12, words_deleted: 2, net_words: 10, events: 2 }]
    );
    const t = await render();
    clickDay(t, first);
    await settle();
    expect(t.querySelector('.hourly p.muted')?.textContent).toBe('Loading...');
    clickDay(t, now);
    await settle();
    expect(t.querySelector('.hourly .summary')?.textContent?.replace(/\s+/g, ' ').trim()).toBe(
      '10 net words · +12 added · -2 deleted · 1 active hours'
    );
    release([{ hour: 3, words_added: 999, words_deleted: 0, net_words: 999, events: 1 }]);
    await settle();
    expect(t.querySelector('.hourly .summary')?.textContent).toContain('10 net words');
    expect(host.callsOf('get_hourly_breakdown').map((a) => a.date)).toEqual([firstText, today()]);
    // The same day again closes it.
    clickDay(t, now);
    await settle();
    expect(t.querySelector('.hourly')).toBeNull();
  });
});
