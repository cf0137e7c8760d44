// The registry a close flushes: every source and tracked save is waited for,
// at most the bound, and whatever could not be stored is named.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FLUSH_BOUND_MS, flushForHost, PendingSaves, pendingSaves, retryUntil } from './pending-saves';

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** A source that stores after `ms`, or fails `failures` times before it stores. */
function source(name: string, opts: { ms?: number; failures?: number } = {}) {
  const s = {
    attempts: 0,
    stored: false,
    failuresLeft: opts.failures ?? 0,
    async attempt(): Promise<boolean> {
      s.attempts++;
      await new Promise((r) => setTimeout(r, opts.ms ?? 10));
      if (s.failuresLeft > 0) {
        s.failuresLeft--;
        return false;
      }
      s.stored = true;
      return true;
    },
    flush: (deadline: number) => retryUntil(deadline, () => s.attempt()),
    unsaved: () => (s.stored ? [] : [name])
  };
  return s;
}

describe('flushAll', () => {
  it('flushes every source and waits for every tracked save', async () => {
    const reg = new PendingSaves();
    const a = source('chapter "One"');
    const b = source('the jot pad', { ms: 300 });
    reg.register('chapters', a);
    reg.register('jot', b);
    let release!: () => void;
    reg.track('the branch of chapter 3', new Promise<void>((r) => (release = r)));
    let report: Awaited<ReturnType<PendingSaves['flushAll']>> | null = null;
    void reg.flushAll(1000).then((r) => (report = r));
    await vi.advanceTimersByTimeAsync(400);
    expect(a.stored && b.stored).toBe(true);
    expect(report).toBeNull(); // the branch write is still under way
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(report).toEqual({ ok: true, finished: true, unsaved: [] });
  });

  it('with nothing registered answers at once', async () => {
    const report = await new PendingSaves().flushAll(10);
    expect(report).toEqual({ ok: true, finished: true, unsaved: [] });
  });

  it('a removed source is not flushed', async () => {
    const reg = new PendingSaves();
    const a = source('x');
    reg.register('x', a)();
    await reg.flushAll(100);
    expect(a.attempts).toBe(0);
    expect(reg.size).toBe(0);
  });

  it('a save that fails for a while is tried again and stored within the bound', async () => {
    const reg = new PendingSaves();
    const a = source('chapter "One" (id 1)', { failures: 3 });
    reg.register('chapters', a);
    const flushing = reg.flushAll(5000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(await flushing).toEqual({ ok: true, finished: true, unsaved: [] });
    expect(a.attempts).toBe(4);
  });

  it('stops at the bound and names what keeps failing, a source that never answers, and a failed tracked save', async () => {
    const reg = new PendingSaves();
    const failing = source('chapter "The Valley" (id 7)', { failures: Infinity });
    reg.register('chapters', failing);
    reg.register('hanging', { flush: () => new Promise(() => {}), unsaved: () => [] });
    reg.register('throws', {
      flush: () => Promise.reject(new Error('disk gone')),
      unsaved: () => []
    });
    reg.track('the branch of chapter 7', Promise.reject(new Error('read-only')));
    reg.track('never answered', new Promise(() => {}));
    let report: Awaited<ReturnType<PendingSaves['flushAll']>> | null = null;
    void reg.flushAll(2000).then((r) => (report = r));
    await vi.advanceTimersByTimeAsync(1999);
    expect(report).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(report).not.toBeNull();
    const r = report!;
    expect(r.ok).toBe(false);
    expect(r.finished).toBe(false);
    expect([...r.unsaved].sort()).toEqual(
      [
        'chapter "The Valley" (id 7)',
        'hanging (not answered in time)',
        'throws: disk gone',
        'the branch of chapter 7',
        'never answered (not answered in time)'
      ].sort()
    );
    // Retried, with pauses, for as long as the bound allowed.
    expect(failing.attempts).toBeGreaterThan(3);
  });

  it('a failed tracked save is named until a later one of the same thing succeeds', async () => {
    const reg = new PendingSaves();
    await reg.track('the branch of chapter 2', Promise.reject(new Error('x'))).catch(() => {});
    expect((await reg.flushAll(10)).unsaved).toEqual(['the branch of chapter 2']);
    await reg.track('the branch of chapter 2', Promise.resolve());
    expect(await reg.flushAll(10)).toEqual({ ok: true, finished: true, unsaved: [] });
  });

  it('a bound that is not a number falls back to the default', async () => {
    const reg = new PendingSaves();
    reg.register('hanging', { flush: () => new Promise(() => {}), unsaved: () => [] });
    let done = false;
    void reg.flushAll(Number.NaN).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(FLUSH_BOUND_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
  });
});

describe('the entry the host calls', () => {
  it('answers the window registry report as JSON text', async () => {
    const failing = { flush: () => Promise.resolve(), unsaved: () => ['chapter "A" (id 1)'] };
    const stop = pendingSaves.register('chapters', failing);
    try {
      const text = await flushForHost(100);
      expect(JSON.parse(text)).toEqual({ ok: false, finished: true, unsaved: ['chapter "A" (id 1)'] });
    } finally {
      stop();
    }
  });
});
