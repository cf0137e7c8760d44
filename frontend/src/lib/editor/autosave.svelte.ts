// Saving the open chapter: 500 ms after the last change of a burst the whole
// document goes to the back end, then the editor's word count is compared
// with the chapter's baseline and the difference goes to the writing log.
// Immediate saves (another chapter opened, a version made or made live, the
// book changed, the page left) store the content only.
//
// A save that fails is never dropped: its bytes stay pending for that
// chapter, the writer is told once ("Could not save chapter: …"), and the
// save is sent again after a pause, at the next change and at every
// immediate save, until the back end takes it. Reopening such a chapter
// shows the text that is waiting, not the older one stored, so the next
// change cannot overwrite what was never saved. What is waiting belongs to
// the project, not to one visit of the editor page: leaving the page keeps
// it retrying, and the page opened next takes it over. A chapter without a word
// baseline (its counts could not be loaded) only gets one: opening it never
// logs its whole text as new words.
import { SvelteMap } from 'svelte/reactivity';
import { updateChapterContent } from '$lib/api';
import { pendingSaves, retryUntil } from '$lib/pending-saves';
import { errorText } from '$lib/error-text';

export const AUTOSAVE_DELAY_MS = 500;
export const RETRY_DELAY_MS = 5_000;

/** The two per-chapter word maps of the editor page. */
export class WordCounts {
  /** The counts that writing-activity deltas are taken from. */
  readonly baseline = new Map<number, number>();
  /** The counts shown in the status bar. */
  readonly displayed = new SvelteMap<number, number>();

  /** Both maps from the book-wide counts (pairs of chapter id and words). */
  seed(pairs: unknown): void {
    this.clear();
    if (!Array.isArray(pairs)) return;
    for (const pair of pairs) {
      if (!Array.isArray(pair) || pair.length < 2) continue;
      const [id, words] = pair;
      if (typeof id !== 'number' || typeof words !== 'number') continue;
      this.baseline.set(id, words);
      this.displayed.set(id, words);
    }
  }

  clear(): void {
    this.baseline.clear();
    this.displayed.clear();
  }

  set(id: number, words: number): void {
    this.baseline.set(id, words);
    this.displayed.set(id, words);
  }

  /**
   * Keeps only the chapters of `ids` (the book's chapter list): a chapter
   * deleted or gone with a version change leaves the total at once.
   */
  retain(ids: ReadonlySet<number>): void {
    for (const id of [...this.displayed.keys()]) if (!ids.has(id)) this.displayed.delete(id);
    for (const id of [...this.baseline.keys()]) if (!ids.has(id)) this.baseline.delete(id);
  }

  /** The chapters of `ids` that have no displayed count yet (a chapter restored from the trash). */
  missing(ids: Iterable<number>): number[] {
    const out: number[] = [];
    for (const id of ids) if (!this.displayed.has(id)) out.push(id);
    return out;
  }

  /**
   * Sets the counts of the book-wide pairs for the chapters of `ids` only,
   * leaving every other count as it is (the open chapter's may be newer
   * than its stored text).
   */
  fill(pairs: unknown, ids: ReadonlySet<number>): void {
    if (!Array.isArray(pairs)) return;
    for (const pair of pairs) {
      if (!Array.isArray(pair) || pair.length < 2) continue;
      const [id, words] = pair;
      if (typeof id !== 'number' || typeof words !== 'number' || !ids.has(id)) continue;
      this.set(id, words);
    }
  }

  shown(id: number | null | undefined): number {
    return id === null || id === undefined ? 0 : (this.displayed.get(id) ?? 0);
  }

  total(): number {
    let sum = 0;
    for (const n of this.displayed.values()) sum += n;
    return sum;
  }
}

export type SaveState = 'saved' | 'pending' | 'failed';

export interface AutosaveDeps {
  /**
   * Stores a chapter's bytes; without one, the command client's
   * `update_chapter_content`, which sends the bytes packed beside the JSON
   * (a 10,000-word chapter is some 50 kB of document, on the path of every
   * pause in typing) and rejects with the back end's error value.
   */
  saveContent?(id: number, bytes: Uint8Array): Promise<unknown>;
  logActivity(chapterId: number, chapterWords: number, manuscriptWords: number, delta: number): Promise<unknown>;
  logTyped(count: number): Promise<unknown>;
  /** The chapter shown in the editor, or null. */
  openChapterId(): number | null;
  /** The editor's own count of the document it shows, or null without one. */
  countOpenWords(): number | null;
  /** Tells the writer that a save failed. */
  reportSaveError(message: string): void;
  /** The project the chapters belong to; editors of one project share what waits to be saved. */
  scope?: string;
  /** The chapter's title, to name it where a save could not be made. */
  chapterTitle?(id: number): string | undefined;
}

/** The name of the performance measure of each timed save's round trip. */
export const SAVE_MEASURE = 'qwl:autosave';

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
function measure(name: string, start: number): void {
  try {
    performance.measure(name, { start, end: performance.now() });
  } catch {
    // no performance timeline here
  }
}

// Logging to the console that repeats only when the text changes: the
// writing log may answer every save with the same refusal.
const logged = new Set<string>();
function logOnce(prefix: string, error: unknown): void {
  const key = prefix + errorText(error);
  if (logged.has(key)) return;
  logged.add(key);
  console.warn(prefix, error);
}

// The saves of one project that wait to be sent again, shared by every
// editor page of that project, so that a page left and a page opened later
// never send an older text over a newer one.
interface Waiting {
  /** Bytes of chapters whose last save failed. */
  failed: Map<number, Uint8Array>;
  /** Chapters the writer has been told about, until one of their saves succeeds. */
  told: Set<number>;
  /** The newest save of each chapter; an answer to an older one changes nothing. */
  latest: Map<number, number>;
  /** The page that retries; a page left keeps retrying until another takes over. */
  owner: Autosave | null;
}
const waitingByScope = new Map<string, Waiting>();
let saveSeq = 0;

// Every page's autosave that may still owe a save: the open pages', and a
// left page's while its failed saves wait for another try. Closing the
// window flushes all of them (see pending-saves).
const owing = new Set<Autosave>();
let unregister: (() => void) | null = null;

function enlist(a: Autosave): void {
  owing.add(a);
  unregister ??= pendingSaves.register('chapter saves', {
    flush: (deadline) =>
      retryUntil(deadline, async () => (await Promise.all([...owing].map((x) => x.flush()))).every(Boolean)),
    unsaved: () => {
      const named = new Set<string>();
      for (const x of owing) for (const n of x.unsavedNames()) named.add(n);
      return [...named];
    }
  });
}

function release(a: Autosave): void {
  owing.delete(a);
  if (owing.size === 0 && unregister) {
    unregister();
    unregister = null;
  }
}

function waitingFor(scope: string | undefined): Waiting {
  const fresh = (): Waiting => ({ failed: new Map(), told: new Set(), latest: new Map(), owner: null });
  if (scope === undefined) return fresh();
  let w = waitingByScope.get(scope);
  if (!w) waitingByScope.set(scope, (w = fresh()));
  return w;
}

export class Autosave {
  readonly words = new WordCounts();
  /** The state of the open chapter's text as the status bar shows it. */
  state = $state<SaveState>('saved');

  private pending: { id: number; encode: () => Uint8Array } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly waiting: Waiting;
  private readonly saveContent: (id: number, bytes: Uint8Array) => Promise<unknown>;
  /** Bytes of chapters whose last save failed, waiting to be sent again. */
  private readonly failed: Map<number, Uint8Array>;
  private readonly told: Set<number>;
  private readonly latest: Map<number, number>;
  /** Saves sent and not yet answered. */
  private readonly inFlight = new Set<Promise<boolean>>();
  /** Chapters with a save not yet answered, and how many. */
  private readonly sending = new Map<number, number>();
  private typedWords = 0;
  private disposed = false;

  constructor(private readonly deps: AutosaveDeps) {
    this.saveContent = deps.saveContent ?? updateChapterContent;
    this.waiting = waitingFor(deps.scope);
    ({ failed: this.failed, told: this.told, latest: this.latest } = this.waiting);
    // Saves a page left behind are this page's to send from now on.
    const previous = this.waiting.owner;
    this.waiting.owner = this;
    previous?.releaseIfDone();
    enlist(this);
    if (this.failed.size > 0) {
      this.state = 'failed';
      this.scheduleRetry();
    }
  }

  /** A change of the open chapter's document. */
  changed(id: number, encode: () => Uint8Array): void {
    this.pending = { id, encode };
    this.state = 'pending';
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.timedSave(), AUTOSAVE_DELAY_MS);
  }

  /** A word committed by typing. */
  wordTyped(): void {
    this.typedWords++;
  }

  get hasPending(): boolean {
    return this.pending !== null || this.failed.size > 0;
  }

  /**
   * The bytes of the chapter's last save when that save failed and nothing
   * has been stored since: the text to show when the chapter is opened again.
   */
  unsaved(id: number): Uint8Array | null {
    return this.failed.get(id) ?? null;
  }

  /** The chapters whose last save failed or is still unanswered, named for a log. */
  unsavedNames(): string[] {
    const ids = new Set([...this.failed.keys(), ...this.sending.keys()]);
    return [...ids].map((id) => {
      const title = this.deps.chapterTitle?.(id);
      return title === undefined ? `chapter ${id}` : `chapter "${title}" (id ${id})`;
    });
  }

  /**
   * Sends a pending save at once, content only; also resends failed saves.
   * Resolves when the back end has answered them and every save still in
   * flight: true when all were stored.
   */
  flush(): Promise<boolean> {
    if (this.timer) {
      clearTimeout(this.timer);
      this.timer = null;
    }
    const running = [...this.inFlight];
    const p = this.pending;
    this.pending = null;
    const sent: Promise<boolean>[] = [];
    if (p) {
      sent.push(this.send(p.id, p.encode()));
      // The status bar shows the words just stored; the baseline stays, so
      // the next timed save still logs them as written.
      if (this.deps.openChapterId() === p.id) {
        const count = this.deps.countOpenWords();
        if (count !== null) this.words.displayed.set(p.id, count);
      }
    }
    sent.push(...this.retryFailed());
    return Promise.all([...running, ...sent]).then((results) => results.every(Boolean));
  }

  /**
   * Stops the timers; what is pending is sent first. Saves that still fail
   * are retried until they are stored or another page takes them over.
   */
  dispose(): void {
    this.disposed = true;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    void this.flush().finally(() => this.releaseIfDone());
  }

  /** A left page owes nothing more once its saves are answered and none of its failures is its to retry. */
  private releaseIfDone(): void {
    if (!this.disposed || this.inFlight.size > 0) return;
    if (this.failed.size > 0 && this.waiting.owner === this) return;
    release(this);
  }

  private timedSave(): void {
    this.timer = null;
    const p = this.pending;
    this.pending = null;
    if (!p) return;
    // The round trip (encode and store) is measured for the benchmark.
    const start = now();
    void this.send(p.id, p.encode()).then((stored) => {
      if (stored) measure(SAVE_MEASURE, start);
    });
    if (this.deps.openChapterId() !== p.id) return;
    const count = this.deps.countOpenWords();
    if (count !== null) {
      const base = this.words.baseline.get(p.id);
      this.words.set(p.id, count);
      if (base !== undefined && count !== base) {
        this.deps.logActivity(p.id, count, this.words.total(), count - base).catch((e) => logOnce('[stats] log failed:', e));
      }
    }
    if (this.typedWords > 0) {
      const n = this.typedWords;
      this.typedWords = 0;
      this.deps.logTyped(n).catch((e) => logOnce('[stats] typed log failed:', e));
    }
  }

  private send(id: number, bytes: Uint8Array): Promise<boolean> {
    const seq = ++saveSeq;
    this.latest.set(id, seq);
    // A newer text supersedes a failed one.
    this.failed.delete(id);
    const answered: Promise<boolean> = this.saveContent(id, bytes).then(
      () => {
        if (this.latest.get(id) !== seq) return true;
        this.told.delete(id);
        this.updateStates();
        return true;
      },
      (error) => {
        if (this.latest.get(id) !== seq) return true;
        this.failed.set(id, bytes);
        if (!this.told.has(id)) {
          this.told.add(id);
          this.deps.reportSaveError(`Could not save chapter: ${errorText(error)}`);
        }
        console.error('[chapters] save failed:', error);
        this.updateStates();
        (this.waiting.owner ?? this).scheduleRetry();
        return false;
      }
    );
    this.inFlight.add(answered);
    this.sending.set(id, (this.sending.get(id) ?? 0) + 1);
    void answered.finally(() => {
      this.inFlight.delete(answered);
      const left = (this.sending.get(id) ?? 1) - 1;
      if (left > 0) this.sending.set(id, left);
      else this.sending.delete(id);
      this.releaseIfDone();
    });
    return answered;
  }

  private retryFailed(): Promise<boolean>[] {
    return [...this.failed].map(([id, bytes]) => this.send(id, bytes));
  }

  private scheduleRetry(): void {
    if (this.retryTimer) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      if (this.disposed && this.waiting.owner !== this) return;
      void this.retryFailed();
    }, RETRY_DELAY_MS);
  }

  // This page's state and, when another page has taken over, that one's.
  private updateStates(): void {
    this.updateState();
    const owner = this.waiting.owner;
    if (owner && owner !== this) owner.updateState();
  }

  private updateState(): void {
    if (this.pending) this.state = 'pending';
    else if (this.failed.size > 0) this.state = 'failed';
    else this.state = 'saved';
  }
}
