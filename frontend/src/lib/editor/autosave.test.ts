// Saving the open chapter: timing, the word log, immediate saves, and saves
// that fail.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Autosave, AUTOSAVE_DELAY_MS, RETRY_DELAY_MS, type AutosaveDeps } from './autosave.svelte';
import { pendingSaves } from '$lib/pending-saves';
import { readRequestBody } from '$lib/testing/packed-body';

interface Recorder {
  calls: unknown[][];
  deps: AutosaveDeps;
  open: { id: number | null; words: number };
  failSaves: boolean;
  errors: string[];
}

function recorder(): Recorder {
  const r: Recorder = { calls: [], open: { id: 1, words: 0 }, failSaves: false, errors: [], deps: null as never };
  r.deps = {
    saveContent: (id, bytes) => {
      r.calls.push(['save', id, Array.from(bytes)]);
      return r.failSaves ? Promise.reject('attempt to write a readonly database') : Promise.resolve(null);
    },
    logActivity: (...args) => {
      r.calls.push(['activity', ...args]);
      return Promise.reject('No project is open');
    },
    logTyped: (n) => {
      r.calls.push(['typed', n]);
      return Promise.resolve(null);
    },
    openChapterId: () => r.open.id,
    countOpenWords: () => r.open.words,
    reportSaveError: (m) => r.errors.push(m)
  };
  return r;
}

const bytes = (...b: number[]) => () => new Uint8Array(b);
const names = (r: Recorder) => r.calls.map((c) => c[0]);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('word counts of the book', () => {
  it('follow the chapter list: a chapter gone leaves the total, one back is filled in alone', () => {
    const a = new Autosave(recorder().deps);
    a.words.seed([[1, 100], [2, 92], [3, 50]]);
    expect(a.words.total()).toBe(242);
    // Chapter 2 deleted: the list holds 1 and 3.
    a.words.retain(new Set([1, 3]));
    expect([a.words.total(), a.words.shown(2), a.words.baseline.has(2)]).toEqual([150, 0, false]);
    expect(a.words.missing([1, 3])).toEqual([]);
    // Restored, while the open chapter 1 has grown past its stored count.
    a.words.displayed.set(1, 120);
    expect(a.words.missing([1, 2, 3])).toEqual([2]);
    a.words.fill([[1, 100], [2, 92], [3, 50], [9, 7], ['x', 1], [4]], new Set([2]));
    expect([a.words.shown(1), a.words.shown(2), a.words.baseline.get(2), a.words.total()]).toEqual([120, 92, 92, 262]);
    a.words.fill(null, new Set([2]));
    expect(a.words.total()).toBe(262);
  });
});

describe('timed saves', () => {
  it('sends one save 500 ms after the last change of a burst, with the last content', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 0]]);
    for (let i = 0; i < 20; i++) {
      a.changed(1, bytes(i));
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    }
    expect(r.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.calls[0]).toEqual(['save', 1, [19]]);
    expect(r.calls.filter((c) => c[0] === 'save').length).toBe(1);
  });

  it('logs the difference from the baseline and moves the baseline', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 10], [2, 5]]);
    r.open.words = 13;
    a.changed(1, bytes(1));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.calls[1]).toEqual(['activity', 1, 13, 18, 3]);
    expect(a.words.shown(1)).toBe(13);
    // no change in count: nothing logged
    a.changed(1, bytes(2));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(names(r)).toEqual(['save', 'activity', 'save']);
  });

  it('logs nothing for a chapter without a baseline, and takes its count as one', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    r.open.words = 5000;
    a.changed(1, bytes(1));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(names(r)).toEqual(['save']);
    expect(a.words.baseline.get(1)).toBe(5000);
    r.open.words = 5002;
    a.changed(1, bytes(2));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.calls[2]).toEqual(['activity', 1, 5002, 5002, 2]);
  });

  it('reports typed words once per timed save', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 0]]);
    a.wordTyped();
    a.wordTyped();
    a.changed(1, bytes(1));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    a.changed(1, bytes(2));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.calls.filter((c) => c[0] === 'typed')).toEqual([['typed', 2]]);
  });

  it('only saves when the chapter is no longer open', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 0]]);
    r.open.words = 9;
    a.wordTyped();
    a.changed(1, bytes(1));
    r.open.id = null;
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(names(r)).toEqual(['save']);
  });
});

describe('immediate saves', () => {
  it('a flush 100 ms after a keystroke saves at once, shows the count and logs no words', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 0]]);
    r.open.words = 4;
    a.changed(1, bytes(7));
    await vi.advanceTimersByTimeAsync(100);
    a.flush();
    expect(r.calls).toEqual([['save', 1, [7]]]);
    expect(a.words.shown(1)).toBe(4);
    expect(a.words.baseline.get(1)).toBe(0);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
    expect(r.calls.length).toBe(1);
    // the next timed save logs the whole difference
    a.changed(1, bytes(8));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.calls[2]).toEqual(['activity', 1, 4, 4, 4]);
  });

  it('sends nothing when nothing is pending', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    expect(await a.flush()).toBe(true);
    expect(r.calls).toEqual([]);
  });

  it('tells whether the flushed saves were stored', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    r.failSaves = true;
    a.changed(1, bytes(1));
    expect(await a.flush()).toBe(false);
    r.failSaves = false;
    expect(await a.flush()).toBe(true);
  });
});

describe('failed saves', () => {
  it('are told once, kept and sent again until one succeeds', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    a.words.seed([[1, 0]]);
    r.failSaves = true;
    a.changed(1, bytes(1));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.errors).toEqual(['Could not save chapter: attempt to write a readonly database']);
    expect(a.state).toBe('failed');
    expect(a.hasPending).toBe(true);
    // retried after a pause, without telling again
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(r.calls.filter((c) => c[0] === 'save').length).toBe(2);
    expect(r.errors.length).toBe(1);
    // the file becomes writable; the next change saves the newest text
    r.failSaves = false;
    a.changed(1, bytes(2));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.calls.filter((c) => c[0] === 'save').at(-1)).toEqual(['save', 1, [2]]);
    expect(a.state).toBe('saved');
    expect(a.hasPending).toBe(false);
    // a later failure is told again
    r.failSaves = true;
    a.changed(1, bytes(3));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(r.errors.length).toBe(2);
  });

  it('a failed save of a chapter left behind is sent at the next immediate save', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    r.failSaves = true;
    a.changed(1, bytes(1));
    a.flush();
    await vi.advanceTimersByTimeAsync(0);
    r.failSaves = false;
    a.changed(2, bytes(9));
    a.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.calls.filter((c) => c[0] === 'save')).toEqual([
      ['save', 1, [1]],
      ['save', 2, [9]],
      ['save', 1, [1]]
    ]);
    expect(a.hasPending).toBe(false);
  });

  it('keep the waiting text for the chapter until a save of it is stored', async () => {
    const r = recorder();
    const a = new Autosave(r.deps);
    r.failSaves = true;
    a.changed(1, bytes(1, 2));
    expect(await a.flush()).toBe(false);
    // opening chapter 1 again must show these bytes, not the older stored ones
    expect(Array.from(a.unsaved(1) ?? [])).toEqual([1, 2]);
    expect(a.unsaved(2)).toBeNull();
    r.failSaves = false;
    a.changed(1, bytes(1, 2, 3));
    expect(await a.flush()).toBe(true);
    expect(a.unsaved(1)).toBeNull();
  });

  it('an immediate save waits for a timed save still in flight, and tells its outcome', async () => {
    const r = recorder();
    let answer: (ok: boolean) => void = () => {};
    const deps = { ...r.deps };
    deps.saveContent = (id, b) => {
      r.calls.push(['save', id, Array.from(b)]);
      return new Promise((resolve, reject) => (answer = (ok) => (ok ? resolve(null) : reject('disk I/O error'))));
    };
    const a = new Autosave(deps);
    a.changed(1, bytes(7));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    let outcome: boolean | null = null;
    void a.flush().then((v) => (outcome = v));
    await vi.advanceTimersByTimeAsync(0);
    // nothing new to send, but the save in flight is not answered yet
    expect(outcome).toBeNull();
    answer(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(outcome).toBe(false);
    expect(Array.from(a.unsaved(1) ?? [])).toEqual([7]);
  });

  it('belong to the project: a page left keeps them, the next page takes them over and its newer text wins', async () => {
    const r = recorder();
    const deps = { ...r.deps, scope: 'handover.qwl' };
    const left = new Autosave(deps);
    r.failSaves = true;
    left.changed(1, bytes(1));
    left.dispose();
    await vi.advanceTimersByTimeAsync(0);
    expect(r.errors.length).toBe(1);
    // the page left keeps trying while no other page is open
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(r.calls.filter((c) => c[0] === 'save').length).toBe(2);

    const next = new Autosave(deps);
    expect(next.state).toBe('failed');
    expect(Array.from(next.unsaved(1) ?? [])).toEqual([1]);
    // another project's page knows nothing of them
    expect(new Autosave({ ...r.deps, scope: 'other.qwl' }).unsaved(1)).toBeNull();
    // only the new page retries now, and telling is not repeated
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS);
    expect(r.calls.filter((c) => c[0] === 'save').length).toBe(3);
    expect(r.errors.length).toBe(1);
    // the file becomes writable: the newer text is the last one stored
    r.failSaves = false;
    next.changed(1, bytes(1, 2));
    expect(await next.flush()).toBe(true);
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS * 3);
    expect(r.calls.filter((c) => c[0] === 'save').at(-1)).toEqual(['save', 1, [1, 2]]);
    expect(next.state).toBe('saved');
    expect(next.unsaved(1)).toBeNull();
  });

  it('an older failure never overwrites a newer save', async () => {
    const r = recorder();
    let rejectFirst: (e: unknown) => void = () => {};
    const deps = { ...r.deps };
    let n = 0;
    deps.saveContent = (id, b) => {
      r.calls.push(['save', id, Array.from(b)]);
      n++;
      return n === 1 ? new Promise((_, reject) => (rejectFirst = reject)) : Promise.resolve(null);
    };
    const a = new Autosave(deps);
    a.changed(1, bytes(1));
    a.flush();
    a.changed(1, bytes(2));
    a.flush();
    await vi.advanceTimersByTimeAsync(0);
    rejectFirst('busy');
    await vi.advanceTimersByTimeAsync(RETRY_DELAY_MS * 2);
    expect(r.calls.filter((c) => c[0] === 'save').map((c) => c[2])).toEqual([[1], [2]]);
    expect(r.errors).toEqual([]);
  });
});

describe('the store it saves to', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('is the command client unless one is given: the id and the bytes packed, a refusal with its text', async () => {
    const calls: { url: string; body: unknown }[] = [];
    let refuse = false;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, body: init.body });
      return refuse
        ? new Response(JSON.stringify('attempt to write a readonly database'), { status: 400 })
        : new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const { saveContent: _ignored, ...deps } = recorder().deps;
    const errors: string[] = [];
    const a = new Autosave({ ...deps, scope: 'command-client.qwl', reportSaveError: (m) => errors.push(m) });
    const content = Uint8Array.from({ length: 300 }, (_, i) => (i * 37) & 255);
    a.changed(4, () => content);
    expect(await a.flush()).toBe(true);
    expect(calls[0].url).toBe('/__ipc/update_chapter_content');
    // Packed, not spelled out: the body is the bytes plus a little JSON.
    expect(calls[0].body).toBeInstanceOf(ArrayBuffer);
    expect((calls[0].body as ArrayBuffer).byteLength).toBeLessThan(300 + 60);
    expect(readRequestBody(calls[0].body)).toEqual({ id: 4, content: Array.from(content) });

    refuse = true;
    a.changed(4, bytes(1));
    expect(await a.flush()).toBe(false);
    expect(errors).toEqual(['Could not save chapter: attempt to write a readonly database']);
    expect(Array.from(a.unsaved(4) ?? [])).toEqual([1]);
    refuse = false;
    expect(await a.flush()).toBe(true);
    expect(readRequestBody(calls.at(-1)?.body)).toEqual({ id: 4, content: [1] });
    a.dispose();
  });
});

describe('closing the window', () => {
  it('the window registry stores a pending save at once and names a chapter that cannot be saved', async () => {
    const r = recorder();
    r.deps.scope = 'closing.qwl';
    r.deps.chapterTitle = (id) => (id === 1 ? 'The Valley' : undefined);
    const a = new Autosave(r.deps);
    a.changed(1, bytes(7));
    // (Pages of other tests in this file may still be registered: only this page's chapter is looked at.)
    const flushed = pendingSaves.flushAll(1000);
    await vi.advanceTimersByTimeAsync(1000);
    const stored = await flushed;
    expect(r.calls).toEqual([['save', 1, [7]]]);
    expect(stored.unsaved).not.toContain('chapter "The Valley" (id 1)');

    r.failSaves = true;
    a.changed(1, bytes(8));
    const flushing = pendingSaves.flushAll(1000);
    await vi.advanceTimersByTimeAsync(1000);
    const report = await flushing;
    expect(report.ok).toBe(false);
    expect(report.unsaved).toContain('chapter "The Valley" (id 1)');
    expect(r.calls.filter((c) => c[0] === 'save' && c[1] === 1).length).toBeGreaterThanOrEqual(2);
    r.failSaves = false;
    a.dispose();
    await vi.advanceTimersByTimeAsync(0);
    const again = pendingSaves.flushAll(100);
    await vi.advanceTimersByTimeAsync(100);
    expect((await again).unsaved).not.toContain('chapter "The Valley" (id 1)');
    expect(r.calls.at(-1)).toEqual(['save', 1, [8]]);
  });
});
