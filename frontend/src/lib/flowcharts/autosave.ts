// The debounced save of an open chart or tree. A change (re)starts a 500 ms
// timer; when it fires the whole document is written. Leaving the page,
// switching views, opening another diagram or closing the window sends the
// waiting save at once instead of dropping it, always under the id of the
// diagram it was made for.
import { errorText } from '$lib/error-text';
import { pendingSaves } from '$lib/pending-saves';
import { show_toast } from '$lib/toast';

export const SAVE_DELAY_MS = 500;

type Write = (id: number, data: string) => Promise<unknown>;

export class DiagramAutosave {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pending: { id: number; data: () => string } | null = null;
  // The text last read or written per diagram: a save of the same text is not sent.
  private stored = new Map<number, string>();
  private unregister: () => void;

  constructor(
    private readonly write: Write,
    private readonly logPrefix: string,
    private readonly delayMs = SAVE_DELAY_MS
  ) {
    this.unregister = pendingSaves.register(logPrefix, {
      flush: () => this.flush(),
      unsaved: () => (this.pending ? [`${logPrefix} diagram ${this.pending.id}`] : [])
    });
  }

  /** (Re)starts the timer for diagram `id`; `data` is read when the save is sent. */
  schedule(id: number, data: () => string): void {
    if (this.pending && this.pending.id !== id) void this.flush();
    this.pending = { id, data };
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.flush(), this.delayMs);
  }

  /** Records the text a diagram was opened with, so that opening it does not write it back. */
  opened(id: number, data: string): void {
    this.stored.set(id, data);
  }

  get isPending(): boolean {
    return this.pending !== null;
  }

  /**
   * Sends the waiting save now, if any, and waits for it. A failure is shown
   * and the save waits again (unless a newer one already does), so the next
   * edit or the window's close tries it once more.
   */
  async flush(): Promise<void> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    const job = this.pending;
    this.pending = null;
    if (!job) return;
    const data = job.data();
    if (this.stored.get(job.id) === data) return;
    try {
      await pendingSaves.track(`${this.logPrefix} diagram ${job.id}`, Promise.resolve(this.write(job.id, data)));
      this.stored.set(job.id, data);
    } catch (error) {
      console.error(`${this.logPrefix} save failed:`, error);
      show_toast(`Could not save the diagram: ${errorText(error)}`, 'error');
      if (!this.pending) this.pending = { id: job.id, data: () => data };
    }
  }

  /** Forgets a waiting save (a read-only diagram, say). */
  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
  }

  /** Sends what waits and stops taking part in the window's close. */
  dispose(): Promise<void> {
    const done = this.flush();
    this.unregister();
    return done;
  }
}
