// The window's toast list: ids, default durations and change notifications.
import { afterEach, describe, expect, it, vi } from 'vitest';

describe('toasts', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.resetModules();
  });

  it('number, stack and expire each toast on its own', async () => {
    vi.useFakeTimers();
    const { show_toast, subscribe_toasts, current_toasts } = await import('./toast');
    const lists: string[][] = [];
    const stop = subscribe_toasts((l) => lists.push(l.map((t) => `${t.id}:${t.type}:${t.message}`)));
    expect(lists).toHaveLength(0); // not called on subscribe

    show_toast('saved', 'success');
    show_toast('oops', 'error');
    show_toast('note');
    show_toast('long', 'info', 20_000);
    expect(current_toasts().map((t) => t.id)).toEqual([1, 2, 3, 4]);
    expect(current_toasts()[2].type).toBe('info');

    vi.advanceTimersByTime(2_999);
    expect(current_toasts()).toHaveLength(4);
    vi.advanceTimersByTime(1); // 3 s: success and info leave
    expect(current_toasts().map((t) => t.message)).toEqual(['oops', 'long']);
    vi.advanceTimersByTime(7_000); // 10 s: the error leaves
    expect(current_toasts().map((t) => t.message)).toEqual(['long']);
    vi.advanceTimersByTime(10_000);
    expect(current_toasts()).toEqual([]);
    expect(lists).toHaveLength(8); // four added, four removed

    stop();
    show_toast('unseen');
    expect(lists).toHaveLength(8);
    expect(current_toasts()[0].id).toBe(5); // ids are never reused
  });
});

describe('toast durations', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.resetModules();
  });

  // [type, duration given, how long it stays]
  const cases: [undefined | 'info' | 'success' | 'error', number | undefined, number][] = [
    [undefined, undefined, 3_000],
    ['info', undefined, 3_000],
    ['success', undefined, 3_000],
    ['error', undefined, 10_000],
    ['error', 30_000, 30_000],
    ['success', 500, 500],
    ['info', 0, 0]
  ];
  it.each(cases)('%s with duration %j stays %d ms', async (type, duration, ms) => {
    vi.useFakeTimers();
    const { show_toast, current_toasts } = await import('./toast');
    show_toast('m', type, duration);
    expect(current_toasts()[0].type).toBe(type ?? 'info');
    if (ms > 0) {
      vi.advanceTimersByTime(ms - 1);
      expect(current_toasts()).toHaveLength(1);
    }
    vi.advanceTimersByTime(1);
    expect(current_toasts()).toHaveLength(0);
  });

  it('three toasts raised within a second keep their order and leave at their own times', async () => {
    vi.useFakeTimers();
    const { show_toast, current_toasts } = await import('./toast');
    show_toast('first', 'success');
    vi.advanceTimersByTime(400);
    show_toast('second', 'error');
    vi.advanceTimersByTime(400);
    show_toast('third');
    expect(current_toasts().map((t) => t.message)).toEqual(['first', 'second', 'third']);
    vi.advanceTimersByTime(2_200); // 3 s after the first
    expect(current_toasts().map((t) => t.message)).toEqual(['second', 'third']);
    vi.advanceTimersByTime(800); // 3 s after the third
    expect(current_toasts().map((t) => t.message)).toEqual(['second']);
    vi.advanceTimersByTime(6_600); // 10 s after the second
    expect(current_toasts()).toEqual([]);
  });
});
