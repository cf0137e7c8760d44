// The window's writing sprint: the one store of the active sprint, its timer
// and its word counts. The back end keeps the record and stamps the
// instants; this store measures the time against its own clock, counts the
// words the editor commits (by 20-second window of writing time and by
// chapter), reports its figures through the sprint commands, plays the
// countdown and finish sounds, and picks up an unfinished sprint when a
// project opens. The sprint bar is its view.
//
// A sprint belongs to the project it was started or picked up in: the store
// keeps that project's path, and before the project layout opens another
// project it pauses the sprint and stores its progress in the old one, then
// lets it go, so no sprint command ever reaches the wrong file.
import {
  createSprint,
  finalizeSprint,
  getActiveSprint,
  getSprint,
  pauseSprint,
  resumeSprint,
  startSprint,
  updateSprintProgress
} from '$lib/api';
import { errorText } from '$lib/error-text';
import { playSprintCountdown, playSprintFinished } from '$lib/sounds/sprint-sounds';
import type { Sprint } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { Sprint };

export const WINDOW_SECONDS = 20;
export const TICK_MS = 500;
export const COUNTDOWN_SECONDS = 5;
export const ALREADY_ACTIVE = 'A sprint is already active';

/** The commands the store sends; the command client in the application, a recorder in tests. */
export interface SprintCommands {
  createSprint(targetMinutes: number, targetWords: number | null): Promise<number>;
  startSprint(id: number): Promise<unknown>;
  getSprint(id: number): Promise<Sprint>;
  getActiveSprint(): Promise<Sprint | null>;
  pauseSprint(id: number): Promise<unknown>;
  resumeSprint(id: number, pausedSecondsTotal: number): Promise<unknown>;
  updateSprintProgress(
    id: number,
    wordsWritten: number,
    actualSeconds: number,
    pausedSeconds: number,
    paceSamples: string,
    chapterBreakdown: string
  ): Promise<unknown>;
  finalizeSprint(
    id: number,
    finalStatus: string,
    wordsWritten: number,
    actualSeconds: number,
    pausedSeconds: number,
    paceSamples: string,
    chapterBreakdown: string
  ): Promise<unknown>;
}

export interface SprintSounds {
  countdown(): void;
  finished(): void;
}

export interface SprintStoreOptions {
  commands?: SprintCommands;
  now?: () => number;
  sounds?: SprintSounds;
}

const API_COMMANDS: SprintCommands = {
  createSprint,
  startSprint,
  getSprint,
  getActiveSprint,
  pauseSprint,
  resumeSprint,
  updateSprintProgress,
  finalizeSprint
};

const SOUNDS: SprintSounds = { countdown: playSprintCountdown, finished: playSprintFinished };

interface ChapterCount {
  title: string;
  words: number;
}

/** The pace samples text: {"end second": words, ...} in ascending order, compact. */
export function paceSamplesText(windows: ReadonlyMap<number, number>): string {
  const members = [...windows.entries()]
    .map(([index, words]) => [(index + 1) * WINDOW_SECONDS, words] as const)
    .sort((a, b) => a[0] - b[0])
    .map(([end, words]) => `${JSON.stringify(String(end))}:${JSON.stringify(words)}`);
  return `{${members.join(',')}}`;
}

/** The chapter breakdown text: one {chapter_id, chapter_title, words} per chapter, in first-word order. */
export function chapterBreakdownText(chapters: ReadonlyMap<number, ChapterCount>): string {
  return JSON.stringify([...chapters.entries()].map(([id, c]) => ({ chapter_id: id, chapter_title: c.title, words: c.words })));
}

/** Minutes and seconds, each at least two digits: 65 → "01:05", 14400 → "240:00". */
export function formatClock(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${String(Math.floor(whole / 60)).padStart(2, '0')}:${String(whole % 60).padStart(2, '0')}`;
}

/** How far the words are towards the word target, 0 to 1; null without a target. */
export function wordShare(wordsWritten: number, targetWords: number | null): number | null {
  if (!targetWords) return null;
  return Math.min(1, Math.max(0, wordsWritten / targetWords));
}

export class SprintStore {
  #sprint = $state<Sprint | null>(null);
  #tick = $state(0);
  #ticker: ReturnType<typeof setInterval> | null = null;
  #pauseStart = 0;
  #lastPersisted = -1;
  #windows = new Map<number, number>();
  #chapters = new Map<number, ChapterCount>();
  #activeChapter: { id: number | null; title: string } = { id: null, title: '' };
  #initialised = false;
  #countdownPlayed = false;
  /** The project the held sprint belongs to, and the one recovery last ran for. */
  #project: string | null = null;

  readonly #commands: SprintCommands;
  readonly #now: () => number;
  readonly #sounds: SprintSounds;

  constructor(options: SprintStoreOptions = {}) {
    this.#commands = options.commands ?? API_COMMANDS;
    this.#now = options.now ?? (() => Date.now());
    this.#sounds = options.sounds ?? SOUNDS;
  }

  // ---- what the views read -------------------------------------------------------

  get sprint(): Sprint | null {
    return this.#sprint;
  }

  get status(): string {
    return this.#sprint?.status ?? 'none';
  }

  get isActive(): boolean {
    const status = this.#sprint?.status;
    return status === 'running' || status === 'paused';
  }

  get id(): number | null {
    return this.#sprint?.id ?? null;
  }

  get targetMinutes(): number {
    return this.#sprint?.target_minutes ?? 0;
  }

  get targetWords(): number | null {
    return this.#sprint?.target_words ?? null;
  }

  /** Writing time in whole seconds: from the start, less every pause (the current one too). */
  get elapsed(): number {
    void this.#tick;
    return this.#elapsedAt(this.#now());
  }

  get remaining(): number {
    void this.#tick;
    if (!this.#sprint) return 0;
    return Math.max(0, this.#targetSeconds() - this.#elapsedAt(this.#now()));
  }

  /** The share of the target time written, 0 to 1. */
  get progress(): number {
    void this.#tick;
    const target = this.#targetSeconds();
    if (!this.#sprint || target <= 0) return 0;
    return Math.min(1, this.#elapsedAt(this.#now()) / target);
  }

  get wordsWritten(): number {
    void this.#tick;
    let sum = 0;
    for (const words of this.#windows.values()) sum += words;
    return sum;
  }

  /** The project the held sprint belongs to (its path), or null. */
  get project(): string | null {
    return this.#project;
  }

  #elapsedAt(now: number): number {
    const s = this.#sprint;
    if (!s || !s.started_at) return 0;
    let t = now - s.started_at - (s.paused_seconds || 0) * 1000;
    if (s.status === 'paused' && this.#pauseStart !== 0) t -= now - this.#pauseStart;
    return Math.max(0, Math.floor(t / 1000));
  }

  #pausedTotalAt(now: number): number {
    const s = this.#sprint;
    if (!s) return 0;
    const stored = s.paused_seconds || 0;
    if (s.status === 'paused' && this.#pauseStart !== 0) return stored + Math.floor((now - this.#pauseStart) / 1000);
    return stored;
  }

  #targetSeconds(): number {
    return (this.#sprint?.target_minutes ?? 0) * 60;
  }

  /** Everything a progress report or a finish sends, as of this moment. */
  #figures() {
    const now = this.#now();
    let words = 0;
    for (const n of this.#windows.values()) words += n;
    return {
      wordsWritten: words,
      actualSeconds: this.#elapsedAt(now),
      pausedSeconds: this.#pausedTotalAt(now),
      paceSamples: paceSamplesText(this.#windows),
      chapterBreakdown: chapterBreakdownText(this.#chapters)
    };
  }

  // ---- operations ---------------------------------------------------------------

  /** Picks up the project's unfinished sprint, once per project; a failed attempt is tried again next time. */
  async init(project: string | null = this.#project): Promise<void> {
    if (this.#initialised) return;
    this.#initialised = true;
    this.#project = project;
    try {
      const found = await this.#commands.getActiveSprint();
      console.debug(
        '[sprint][store] init() getActiveSprint ->',
        found ? { id: found.id, status: found.status, target_minutes: found.target_minutes, started_at: found.started_at } : null
      );
      if (!found) return;
      // A sprint held already (started while recovery was under way) wins.
      if (this.#sprint) return;
      this.#restore(found);
      if (found.status === 'running') {
        try {
          await this.#commands.pauseSprint(found.id);
        } catch (error) {
          console.warn(error);
        }
      }
      const now = this.#now();
      const held = this.#sprint as Sprint | null;
      if (!held) return;
      held.status = 'paused';
      // The time the program was closed counts as paused, not written: the
      // sprint goes on from the writing time it last stored.
      if (held.started_at) {
        const sinceStart = Math.floor((now - held.started_at) / 1000);
        held.paused_seconds = Math.max(held.paused_seconds || 0, sinceStart - (held.actual_seconds || 0));
      }
      this.#pauseStart = now;
      console.debug('[sprint][store] init() rehydrated', { id: held.id, status: held.status, target_minutes: held.target_minutes });
      this.#startTicker();
    } catch (error) {
      console.debug('[sprint] init skipped (likely no project open):', error);
      this.#initialised = false;
    }
  }

  #restore(found: Sprint): void {
    this.#sprint = { ...found };
    this.#windows = new Map();
    this.#chapters = new Map();
    this.#lastPersisted = -1;
    this.#countdownPlayed = false;
    try {
      const samples = JSON.parse(found.pace_samples || '{}') as Record<string, unknown>;
      if (samples === null || typeof samples !== 'object') throw new TypeError('not an object');
      for (const [name, value] of Object.entries(samples)) {
        const index = Number(name) / WINDOW_SECONDS - 1;
        if (!Number.isFinite(index) || index < 0) continue;
        this.#windows.set(index, Number(value));
        this.#lastPersisted = Math.max(this.#lastPersisted, index);
      }
    } catch (error) {
      console.warn('[sprint] bad pace_samples JSON', error);
      this.#windows.clear();
    }
    try {
      const chapters = JSON.parse(found.chapter_breakdown || '[]') as unknown;
      if (!Array.isArray(chapters)) throw new TypeError('not a list');
      for (const entry of chapters as { chapter_id: number; chapter_title?: string; words?: number }[]) {
        this.#chapters.set(entry.chapter_id, { title: entry.chapter_title || '', words: entry.words || 0 });
      }
    } catch (error) {
      console.warn('[sprint] bad chapter_breakdown JSON', error);
    }
  }

  /** Creates and starts a sprint; resolves with its id. */
  async start({ targetMinutes, targetWords }: { targetMinutes: number; targetWords?: number | null }): Promise<number> {
    if (this.isActive) throw new Error(ALREADY_ACTIVE);
    const id = await this.#commands.createSprint(targetMinutes, targetWords ?? null);
    await this.#commands.startSprint(id);
    const record = await this.#commands.getSprint(id);
    this.#sprint = { ...record };
    console.debug('[sprint][store] start()', {
      id: record.id,
      status: record.status,
      target_minutes: record.target_minutes,
      started_at: record.started_at
    });
    this.#windows = new Map();
    this.#chapters = new Map();
    this.#lastPersisted = -1;
    this.#pauseStart = 0;
    this.#countdownPlayed = false;
    this.#startTicker();
    return id;
  }

  #startTicker(): void {
    if (this.#ticker !== null) return;
    this.#ticker = setInterval(() => this.#onTick(), TICK_MS);
  }

  #stopTicker(): void {
    if (this.#ticker !== null) clearInterval(this.#ticker);
    this.#ticker = null;
  }

  #onTick(): void {
    this.#tick++;
    const s = this.#sprint;
    const elapsed = this.#elapsedAt(this.#now());
    if (!(elapsed > 0) || !s || s.status !== 'running') return;
    const window = Math.floor(elapsed / WINDOW_SECONDS);
    if (window > this.#lastPersisted) {
      this.#lastPersisted = window;
      void this.#persist();
    }
    const target = s.target_minutes * 60;
    const left = target - elapsed;
    if (!this.#countdownPlayed && left > 0 && left <= COUNTDOWN_SECONDS) {
      this.#countdownPlayed = true;
      this.#sounds.countdown();
    }
    if (elapsed >= target) {
      console.debug('[sprint][store] ticker auto-finish condition met', { elapsed, target, target_minutes: s.target_minutes });
      this.#sounds.finished();
      this.finish('completed').catch((error) => console.warn('[sprint] auto-finish failed', error));
    }
  }

  /** One committed word, while the sprint runs: its window and the shown chapter gain it. */
  recordWord(): void {
    const s = this.#sprint;
    if (!s || s.status !== 'running') return;
    const window = Math.floor(this.#elapsedAt(this.#now()) / WINDOW_SECONDS);
    this.#windows.set(window, (this.#windows.get(window) ?? 0) + 1);
    const chapter = this.#activeChapter;
    if (chapter.id !== null) {
      const previous = this.#chapters.get(chapter.id);
      this.#chapters.set(chapter.id, {
        title: chapter.title || previous?.title || '',
        words: (previous?.words ?? 0) + 1
      });
    }
    this.#tick++;
  }

  /** The chapter the editor shows; its words are counted under it. */
  setActiveChapter(id: number | null, title?: string | null): void {
    this.#activeChapter = { id: id ?? null, title: title ?? '' };
  }

  /**
   * Pauses a running sprint and stores its progress. The bar shows the pause
   * at once; a pause the project did not store rejects after that.
   */
  async pause(): Promise<void> {
    const s = this.#sprint;
    if (!s || s.status !== 'running') return;
    this.#pauseStart = this.#now();
    s.status = 'paused';
    this.#tick++;
    let failure: unknown = null;
    try {
      await this.#commands.pauseSprint(s.id);
    } catch (error) {
      console.warn('[sprint] pause failed', error);
      failure = error;
    }
    await this.#persist();
    if (failure !== null) throw failure;
  }

  /** Resumes a paused sprint; the pause adds its whole seconds to the paused total. */
  async resume(): Promise<void> {
    const s = this.#sprint;
    if (!s || s.status !== 'paused') return;
    const added = Math.floor((this.#now() - this.#pauseStart) / 1000);
    const total = (s.paused_seconds || 0) + added;
    s.status = 'running';
    s.paused_seconds = total;
    this.#pauseStart = 0;
    this.#tick++;
    try {
      await this.#commands.resumeSprint(s.id, total);
    } catch (error) {
      console.warn('[sprint] resume failed', error);
      throw error;
    }
  }

  /**
   * Ends the sprint with the final status and lets it go; resolves with its
   * id (null without a sprint). The store is reset even when the project did
   * not take the finish, which then rejects: a later recovery picks the
   * sprint up again.
   */
  async finish(finalStatus = 'completed'): Promise<number | null> {
    const s = this.#sprint;
    console.debug('[sprint][store] finish() called', {
      finalStatus,
      held: !!s,
      status: s?.status,
      id: s?.id,
      elapsed: this.#elapsedAt(this.#now()),
      targetSeconds: this.#targetSeconds(),
      stack: new Error().stack
    });
    if (!s) return null;
    // Before any await: no later tick may finish the sprint a second time.
    this.#stopTicker();
    const f = this.#figures();
    let failure: unknown = null;
    try {
      await this.#commands.finalizeSprint(s.id, finalStatus, f.wordsWritten, f.actualSeconds, f.pausedSeconds, f.paceSamples, f.chapterBreakdown);
    } catch (error) {
      console.warn('[sprint] finalize failed', error);
      failure = error;
    }
    this.#reset();
    if (failure !== null) throw failure;
    return s.id;
  }

  #reset(): void {
    this.#stopTicker();
    this.#sprint = null;
    this.#pauseStart = 0;
    this.#lastPersisted = -1;
    this.#windows = new Map();
    this.#chapters = new Map();
    this.#activeChapter = { id: null, title: '' };
    this.#countdownPlayed = false;
    this.#tick++;
  }

  /** Stores the progress of the moment; a refusal waits for the next report, which repeats everything. */
  async #persist(): Promise<void> {
    const s = this.#sprint;
    if (!s) return;
    const f = this.#figures();
    try {
      await this.#commands.updateSprintProgress(s.id, f.wordsWritten, f.actualSeconds, f.pausedSeconds, f.paceSamples, f.chapterBreakdown);
    } catch (error) {
      console.debug('[sprint] persist deferred:', errorText(error));
    }
  }

  /** The window is about to unload: the progress of an active sprint is sent, unawaited. */
  handleUnload(): void {
    if (this.isActive) void this.#persist();
  }

  /**
   * Called by the project layout before it opens `nextProject`. A sprint of
   * another project is paused and its progress stored while its project is
   * still the open one; then the store lets it go and recovery will run for
   * the project being opened.
   */
  async beforeProjectChange(nextProject: string): Promise<void> {
    if (this.#project === nextProject) return;
    const s = this.#sprint;
    if (s) {
      this.#stopTicker();
      if (s.status === 'running') {
        try {
          await this.pause();
        } catch {
          // Already logged; the progress was stored all the same.
        }
      } else if (s.status === 'paused') {
        await this.#persist();
      }
      this.#reset();
    }
    this.#initialised = false;
    this.#project = nextProject;
  }
}

/** This window's sprint. */
export const sprintStore = new SprintStore();

if (typeof window !== 'undefined') {
  window.addEventListener('beforeunload', () => sprintStore.handleUnload());
}
