// The Stats page's state: the recorded days, the manuscript's history, the
// chosen metric, the two writing settings as the writer edits them, the
// calendar's year, tooltip and opened day, and the commands that load and
// store them. Everything is loaded once per visit. The views
// (components/stats/) show it, draw the charts from it and hand it the
// writer's clicks.
import {
  getAllDailyStats,
  getHourlyBreakdown,
  getManuscriptWordHistory,
  getProjectSetting,
  getWritingSettings,
  setProjectSetting,
  updateWritingSettings
} from '$lib/api';
import { errorText } from '$lib/error-text';
import { show_toast } from '$lib/toast';
import {
  calendarChart,
  cellAt,
  growthChart,
  hourlyChart,
  last30Chart,
  last30Days,
  type CalendarCell,
  type CalendarChart,
  type Chart,
  type Palette
} from './charts';
import {
  DEFAULT_SETTINGS,
  dayStreak,
  dayValue,
  goalProgress,
  parseMetric,
  summarise,
  summariseHours,
  todayRecord,
  type DailyStats,
  type HistoryPoint,
  type HourlyActivity,
  type Metric,
  type WritingSettings
} from './figures';
import { paintChart } from './paint';
import { asList, calendarTooltip, dayTitle, frameWidth, pagePalette, readSettings, settingsToSend, type Tooltip } from './page-shaping';

export const METRIC_KEY = 'stats_metric';
export const HOURLY_DRAW_DELAY_MS = 50;

export class StatsPageController {
  days = $state.raw<DailyStats[]>([]);
  history = $state.raw<HistoryPoint[]>([]);
  loading = $state(true);
  metric = $state<Metric>('net');
  /** The two fields, as the writer edits them (null when emptied). */
  goalField = $state<number | null>(DEFAULT_SETTINGS.daily_goal);
  gapField = $state<number | null>(DEFAULT_SETTINGS.session_gap_minutes);
  /** The fields are usable only once the stored values have been read. */
  settingsReady = $state(false);
  year = $state(new Date().getFullYear());
  selectedDay = $state<string | null>(null);
  hours = $state.raw<HourlyActivity[]>([]);
  hoursLoading = $state(false);
  tooltip = $state<Tooltip | null>(null);

  /** The hourly chart's canvas and frame, bound by its view while a day with activity is open. */
  hourlyCanvas = $state<HTMLCanvasElement>();
  hourlyFrame = $state<HTMLDivElement>();

  readonly currentYear = new Date().getFullYear();

  // Figures over every recorded day; "today" is taken each time they are computed.
  readonly today = $derived(todayRecord(this.days, new Date()));
  readonly todayValue = $derived(dayValue(this.today, this.metric));
  readonly streak = $derived(dayStreak(this.days, this.metric, new Date()));
  readonly figures = $derived(summarise(this.days, this.metric));
  readonly progress = $derived(goalProgress(this.todayValue, this.goalField ?? 0));
  readonly hourly = $derived(summariseHours(this.hours));
  readonly selectedTitle = $derived(dayTitle(this.selectedDay));

  /** The values last read or stored; a field left without a whole number goes back to its value. */
  private stored: WritingSettings = { ...DEFAULT_SETTINGS };
  /** The metric is stored only once the load has ended. */
  private metricReady = false;
  private cells: CalendarCell[] = [];
  /** Each opened day's fetch; an answer for a day no longer shown is dropped. */
  private hourlyRequest = 0;

  start(): void {
    void this.load();
  }

  async load(): Promise<void> {
    try {
      this.days = asList<DailyStats>(await getAllDailyStats());
      this.stored = readSettings(await getWritingSettings());
      this.goalField = this.stored.daily_goal;
      this.gapField = this.stored.session_gap_minutes;
      this.settingsReady = true;
      this.history = asList<HistoryPoint>(await getManuscriptWordHistory());
      this.metric = parseMetric(await getProjectSetting(METRIC_KEY));
    } catch (error) {
      console.warn('Stats load failed:', error);
    }
    this.loading = false;
    this.metricReady = true;
    this.storeMetric();
  }

  // ---- the toolbar -------------------------------------------------------------------------

  /** The metric is stored once the load has ended, and after every change. */
  chooseMetric(metric: Metric): void {
    if (metric === this.metric) return;
    this.metric = metric;
    this.storeMetric();
  }

  private storeMetric(): void {
    if (!this.metricReady) return;
    setProjectSetting(METRIC_KEY, this.metric).catch(() => {});
  }

  // Enter keeps the focus in the field but stores what it holds, as a
  // writer who presses it expects; leaving the field stores it again.
  readonly saveOnEnter = (event: KeyboardEvent): void => {
    if (event.key === 'Enter' && !event.isComposing) void this.saveSettings();
  };

  readonly saveSettings = async (): Promise<void> => {
    if (!this.settingsReady) return;
    const { next, goalKept, gapKept } = settingsToSend(this.goalField, this.gapField, this.stored);
    if (!goalKept) this.goalField = this.stored.daily_goal;
    if (!gapKept) this.gapField = this.stored.session_gap_minutes;
    try {
      await updateWritingSettings(next.daily_goal, next.session_gap_minutes);
      this.stored = next;
    } catch (error) {
      show_toast(`Could not save the writing settings: ${errorText(error)}`, 'error');
    }
  };

  // ---- the charts --------------------------------------------------------------------------

  /** The shown year's calendar; its cells are the ones the pointer is matched against from now on. */
  calendar(palette: Palette): CalendarChart {
    const chart = calendarChart(this.year, this.days, this.metric, new Date(), palette);
    this.cells = chart.cells;
    this.tooltip = null;
    return chart;
  }

  /** The last 30 days against the goal; nothing to draw before a day is recorded. */
  readonly last30 = (width: number, palette: Palette): Chart | null =>
    this.days.length === 0 ? null : last30Chart(last30Days(this.days, this.metric, new Date()), this.goalField, width, palette);

  /** The manuscript's growth; nothing to draw without a history. */
  readonly growth = (width: number, palette: Palette): Chart | null =>
    this.history.length === 0 ? null : growthChart(this.history, width, palette);

  private drawHourly(): void {
    if (!this.hourlyCanvas) return;
    const p = pagePalette();
    paintChart(this.hourlyCanvas, hourlyChart(this.hours, frameWidth(this.hourlyFrame), p), p.bgWarm);
  }

  // ---- the calendar ------------------------------------------------------------------------

  previousYear(): void {
    this.year -= 1;
  }

  nextYear(): void {
    this.year += 1;
  }

  /** The pointer at (x, y) over a calendar `width` wide: the tooltip of the cell there, if any. */
  hover(x: number, y: number, width: number): void {
    const cell = cellAt(this.cells, x, y);
    this.tooltip = cell ? calendarTooltip(cell, width) : null;
  }

  leave(): void {
    this.tooltip = null;
  }

  /** A click at (x, y): opens the day there, or closes it when it is the open one. */
  pick(x: number, y: number): void {
    const cell = cellAt(this.cells, x, y);
    if (!cell) return;
    if (this.selectedDay === cell.date) this.closeDay();
    else void this.openDay(cell.date);
  }

  async openDay(date: string): Promise<void> {
    const request = ++this.hourlyRequest;
    this.selectedDay = date;
    this.hours = [];
    this.hoursLoading = true;
    let answer: HourlyActivity[] = [];
    try {
      answer = asList<HourlyActivity>(await getHourlyBreakdown(date));
    } catch (error) {
      console.error('[stats] hourly error:', error);
    }
    // Another day was opened meanwhile, or this one closed: its answer is not shown.
    if (request !== this.hourlyRequest) return;
    this.hours = answer;
    this.hoursLoading = false;
    if (answer.length > 0) {
      setTimeout(() => {
        if (request === this.hourlyRequest) this.drawHourly();
      }, HOURLY_DRAW_DELAY_MS);
    }
  }

  readonly closeDay = (): void => {
    this.hourlyRequest++;
    this.selectedDay = null;
    this.hours = [];
    this.hoursLoading = false;
  };
}
