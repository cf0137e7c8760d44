// Everything this window still owes the project, in one place, so that
// closing the window, quitting the program or stopping it with a signal can
// first send every save that waits for a timer or a retry and wait for the
// answers. Each part of the page that delays or retries saves (the chapter
// autosave, the jot pad, the book settings fields, the outline) registers a
// source here; one-off saves under way (a branch setting) are tracked.
//
// The desktop host calls `window.__QWL_FLUSH_SAVES__(boundMs)` before it
// closes a window and closes it once the answer comes (or after the bound,
// whatever the page does). The answer names whatever could not be stored,
// so the host's log says which chapter was lost.
import { errorText } from '$lib/error-text';

/** How long a close waits for the saves, unless the host says otherwise. */
export const FLUSH_BOUND_MS = 5_000;
/** Pause between two attempts of a save that keeps failing while a close waits. */
export const FLUSH_RETRY_PAUSE_MS = 250;

export interface PendingSaveSource {
  /**
   * Sends everything that waits now and waits for the answers. May try
   * failed saves again until `deadline` (a `Date.now()` time).
   */
  flush(deadline: number): Promise<unknown>;
  /** What could not be stored so far, each named for a person reading the log. */
  unsaved(): string[];
}

export interface FlushReport {
  /** Every save was stored in time. */
  ok: boolean;
  /** Every source finished before the bound (stored or not). */
  finished: boolean;
  /** What could not be stored, or had not been answered when the bound passed. */
  unsaved: string[];
}

export class PendingSaves {
  private sources = new Map<number, { name: string; source: PendingSaveSource }>();
  private nextId = 1;
  private inFlight = new Map<Promise<void>, string>();
  /** Tracked saves whose last attempt failed, by what they save. */
  private failedTracked = new Set<string>();

  /** Adds a source; returns the function that removes it. */
  register(name: string, source: PendingSaveSource): () => void {
    const id = this.nextId++;
    this.sources.set(id, { name, source });
    return () => {
      this.sources.delete(id);
    };
  }

  /**
   * A save already sent: a flush waits for it, and when it fails `what` is
   * reported until a later tracked save of the same `what` succeeds. Returns
   * the promise itself, so callers can keep using it as before.
   */
  track<T>(what: string, save: Promise<T>): Promise<T> {
    const settled = save.then(
      () => {
        this.failedTracked.delete(what);
      },
      () => {
        this.failedTracked.add(what);
      }
    );
    this.inFlight.set(settled, what);
    void settled.finally(() => this.inFlight.delete(settled));
    return save;
  }

  /** True while a source or a tracked save is registered (for tests and the host's log). */
  get size(): number {
    return this.sources.size + this.inFlight.size;
  }

  /**
   * Flushes every source and waits for them and for every tracked save, at
   * most `boundMs`. Never rejects: a source that throws counts as unsaved.
   */
  async flushAll(boundMs: number = FLUSH_BOUND_MS): Promise<FlushReport> {
    const bound = Number.isFinite(boundMs) && boundMs >= 0 ? boundMs : FLUSH_BOUND_MS;
    const deadline = Date.now() + bound;
    const thrown: string[] = [];
    const open = new Set<string>();
    const work: Promise<void>[] = [];
    for (const { name, source } of [...this.sources.values()]) {
      open.add(name);
      work.push(
        Promise.resolve()
          .then(() => source.flush(deadline))
          .then(
            () => {},
            (error) => {
              thrown.push(`${name}: ${errorText(error)}`);
            }
          )
          .finally(() => open.delete(name))
      );
    }
    for (const [settled, what] of [...this.inFlight]) {
      open.add(what);
      work.push(settled.then(() => void open.delete(what)));
    }
    let timer: ReturnType<typeof setTimeout> | null = null;
    const finished = await Promise.race([
      Promise.all(work).then(() => true),
      new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), bound)))
    ]);
    if (timer) clearTimeout(timer);

    const unsaved = new Set<string>(thrown);
    for (const { name, source } of this.sources.values()) {
      let named: string[] = [];
      try {
        named = source.unsaved();
      } catch (error) {
        named = [`${name}: ${errorText(error)}`];
      }
      for (const n of named) unsaved.add(n);
      // A source still busy at the bound that names nothing yet is named itself.
      if (open.has(name) && named.length === 0) unsaved.add(`${name} (not answered in time)`);
    }
    for (const what of this.failedTracked) unsaved.add(what);
    for (const what of this.inFlight.values()) if (open.has(what)) unsaved.add(`${what} (not answered in time)`);
    return { ok: finished && unsaved.size === 0, finished, unsaved: [...unsaved] };
  }
}

/**
 * Calls `attempt` until it reports success or the next try would start after
 * `deadline`; resolves to the last answer.
 */
export async function retryUntil(
  deadline: number,
  attempt: () => Promise<boolean>,
  pauseMs: number = FLUSH_RETRY_PAUSE_MS
): Promise<boolean> {
  for (;;) {
    if (await attempt()) return true;
    if (Date.now() + pauseMs > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, pauseMs));
  }
}

/** The window's one registry. */
export const pendingSaves = new PendingSaves();

declare global {
  interface Window {
    /** Called by the desktop host before it closes the window; resolves to the report as JSON text. */
    __QWL_FLUSH_SAVES__?: (boundMs?: number) => Promise<string>;
  }
}

/** What the host calls: flushes this window's registry and answers the report as JSON text. */
export async function flushForHost(boundMs?: number): Promise<string> {
  const report = await pendingSaves.flushAll(typeof boundMs === 'number' ? boundMs : FLUSH_BOUND_MS);
  if (!report.ok) console.error('[saves] not everything could be saved before closing:', report.unsaved.join('; '));
  return JSON.stringify(report);
}

if (typeof window !== 'undefined') window.__QWL_FLUSH_SAVES__ = flushForHost;
