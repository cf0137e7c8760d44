// The window's writing sprint, as the sprint bar and the sprint pages see it.
// One store per window document; only the project layout starts it, so
// outside a project no sprint is ever active. Loading the running sprint from
// the project belongs to the sprint pages; until a sprint is handed to the
// store with `load`, it reads none.
import { finalizeSprint, pauseSprint, resumeSprint, updateSprintProgress } from '$lib/api';

export type SprintStatus = 'pending' | 'running' | 'paused' | 'completed' | 'aborted';

/** A sprint as the store keeps it while it runs or is paused. */
export interface LoadedSprint {
  id: number;
  status: SprintStatus;
  targetMinutes: number;
  targetWords: number | null;
  wordsWritten: number;
  /** Seconds spent running so far (pauses excluded). */
  elapsedSeconds: number;
  /** Seconds spent paused so far. */
  pausedSeconds: number;
  /** The stored pace samples and chapter breakdown (JSON texts), handed back unchanged. */
  paceSamples?: string;
  chapterBreakdown?: string;
}

export const TICK_MS = 500;

/** Seconds left: the target minus the time run, never below 0. */
export function remainingSeconds(sprint: Pick<LoadedSprint, 'targetMinutes' | 'elapsedSeconds'> | null): number {
  if (!sprint) return 0;
  return Math.max(0, sprint.targetMinutes * 60 - sprint.elapsedSeconds);
}

/** The share of the target time run, 0 to 1; 0 without a target. */
export function progressShare(sprint: Pick<LoadedSprint, 'targetMinutes' | 'elapsedSeconds'> | null): number {
  if (!sprint || !(sprint.targetMinutes > 0)) return 0;
  return Math.min(1, Math.max(0, sprint.elapsedSeconds / (sprint.targetMinutes * 60)));
}

/** Minutes and seconds, each at least two digits: 65 → "01:05", 6000 → "100:00". */
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`;
}

/** How far the words are towards the word target, 0 to 1; null when there is no target. */
export function paceShare(wordsWritten: number, targetWords: number | null): number | null {
  if (targetWords === null || targetWords === 0 || !Number.isFinite(targetWords)) return null;
  return Math.min(1, Math.max(0, wordsWritten / targetWords));
}

type Clock = () => number;

export class SprintStore {
  #sprint = $state<LoadedSprint | null>(null);
  #started = false;
  #ticker: ReturnType<typeof setInterval> | null = null;
  // When the current running or paused stretch began (clock milliseconds).
  #stretchStart = 0;
  #stretchBase = 0;
  #now: Clock;

  constructor(now: Clock = () => Date.now()) {
    this.#now = now;
  }

  get isActive(): boolean {
    const status = this.#sprint?.status;
    return status === 'running' || status === 'paused';
  }

  get status(): SprintStatus | 'none' {
    return this.#sprint?.status ?? 'none';
  }

  get remaining(): number {
    return remainingSeconds(this.#sprint);
  }

  get progress(): number {
    return progressShare(this.#sprint);
  }

  get wordsWritten(): number {
    return this.#sprint?.wordsWritten ?? 0;
  }

  get targetWords(): number | null {
    return this.#sprint?.targetWords ?? null;
  }

  get sprintId(): number | null {
    return this.#sprint?.id ?? null;
  }

  /** Started once by the project layout. Finds no sprint to load yet. */
  init(): void {
    if (this.#started) return;
    this.#started = true;
  }

  get started(): boolean {
    return this.#started;
  }

  /** Takes over a running or paused sprint and keeps its clock going. */
  load(sprint: LoadedSprint): void {
    this.#stopTicker();
    this.#sprint = { ...sprint };
    this.#beginStretch();
    if (sprint.status === 'running' || sprint.status === 'paused') {
      this.#ticker = setInterval(() => this.#tick(), TICK_MS);
    }
  }

  /** Words counted since the sprint began. */
  setWordsWritten(words: number): void {
    if (this.#sprint) this.#sprint.wordsWritten = words;
  }

  #beginStretch(): void {
    if (!this.#sprint) return;
    this.#stretchStart = this.#now();
    this.#stretchBase = this.#sprint.status === 'paused' ? this.#sprint.pausedSeconds : this.#sprint.elapsedSeconds;
  }

  #tick(): void {
    const s = this.#sprint;
    if (!s) return;
    const seconds = this.#stretchBase + (this.#now() - this.#stretchStart) / 1000;
    if (s.status === 'running') s.elapsedSeconds = seconds;
    else if (s.status === 'paused') s.pausedSeconds = seconds;
  }

  #stopTicker(): void {
    if (this.#ticker !== null) clearInterval(this.#ticker);
    this.#ticker = null;
  }

  #counters(s: LoadedSprint) {
    return {
      wordsWritten: Math.round(s.wordsWritten),
      actualSeconds: Math.round(s.elapsedSeconds),
      pausedSeconds: Math.round(s.pausedSeconds),
      paceSamples: s.paceSamples ?? '[]',
      chapterBreakdown: s.chapterBreakdown ?? '{}'
    };
  }

  /** Only while running: the sprint pauses and its progress is stored. */
  async pause(): Promise<void> {
    const s = this.#sprint;
    if (!s || s.status !== 'running') return;
    this.#tick();
    s.status = 'paused';
    this.#beginStretch();
    const c = this.#counters(s);
    await pauseSprint(s.id);
    await updateSprintProgress(s.id, c.wordsWritten, c.actualSeconds, c.pausedSeconds, c.paceSamples, c.chapterBreakdown);
  }

  /** Only while paused: the sprint runs again with the pause added to its paused time. */
  async resume(): Promise<void> {
    const s = this.#sprint;
    if (!s || s.status !== 'paused') return;
    this.#tick();
    s.status = 'running';
    this.#beginStretch();
    await resumeSprint(s.id, Math.round(s.pausedSeconds));
  }

  /** Ends the sprint with the final status; resolves to its id, or null without a sprint. */
  async finish(finalStatus: 'completed' | 'aborted'): Promise<number | null> {
    const s = this.#sprint;
    if (!s) return null;
    this.#tick();
    this.#stopTicker();
    this.#sprint = null;
    const c = this.#counters(s);
    await finalizeSprint(s.id, finalStatus, c.wordsWritten, c.actualSeconds, c.pausedSeconds, c.paceSamples, c.chapterBreakdown);
    return s.id;
  }

  /** Drops the sprint without storing anything (a project closed). */
  clear(): void {
    this.#stopTicker();
    this.#sprint = null;
  }
}

/** This window's sprint. */
export const sprintStore = new SprintStore();
