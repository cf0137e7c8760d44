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
