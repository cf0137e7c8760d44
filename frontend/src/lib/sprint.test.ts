// The sprint store: the figures the sprint bar shows, and pause, resume and
// finish of a loaded sprint.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import { formatClock, paceShare, progressShare, remainingSeconds, SprintStore, type LoadedSprint } from './sprint.svelte';

describe('figures', () => {
  const clocks: [number, string][] = [
    [65, '01:05'],
    [0, '00:00'],
    [1500, '25:00'],
    [59.9, '00:59'],
    [6000, '100:00'],
    [-3, '00:00']
  ];
  it.each(clocks)('%d seconds read %s', (s, text) => expect(formatClock(s)).toBe(text));

  // [target minutes, elapsed seconds, remaining, progress]
  const times: [number, number, number, number][] = [
    [25, 0, 1500, 0],
    [25, 750, 750, 0.5],
    [25, 1500, 0, 1],
    [25, 1700, 0, 1],
    [0, 30, 0, 0]
  ];
  it.each(times)('%d minutes with %d s run: %d s left, progress %d', (minutes, elapsed, remaining, progress) => {
    const s = { targetMinutes: minutes, elapsedSeconds: elapsed };
    expect(remainingSeconds(s)).toBe(remaining);
    expect(progressShare(s)).toBe(progress);
  });

  it('without a sprint nothing is left and nothing done', () => {
    expect(remainingSeconds(null)).toBe(0);
    expect(progressShare(null)).toBe(0);
  });

  const paces: [number, number | null, number | null][] = [
    [250, 500, 0.5],
    [900, 500, 1],
    [10, null, null],
    [10, 0, null]
  ];
  it.each(paces)('%d words of target %j: pace %j', (words, target, share) => expect(paceShare(words, target)).toBe(share));
});

describe('store', () => {
  let host: FakeHost;
  let now = 0;
  const sprint = (over: Partial<LoadedSprint> = {}): LoadedSprint => ({
    id: 9,
    status: 'running',
    targetMinutes: 25,
    targetWords: 500,
    wordsWritten: 120,
    elapsedSeconds: 60,
    pausedSeconds: 0,
    ...over
  });

  beforeEach(() => {
    host = new FakeHost().install();
    for (const c of ['pause_sprint', 'resume_sprint', 'update_sprint_progress', 'finalize_sprint']) host.on(c, () => null);
    vi.useFakeTimers();
    now = 1_000_000;
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('reads no sprint after init, so nothing is active', () => {
    const store = new SprintStore(() => now);
    store.init();
    store.init();
    expect(store.started).toBe(true);
    expect([store.isActive, store.status, store.remaining, store.progress, store.wordsWritten, store.targetWords]).toEqual([
      false,
      'none',
      0,
      0,
      0,
      null
    ]);
    expect(host.calls).toEqual([]);
  });

  it('counts a running sprint down every half second', () => {
    const store = new SprintStore(() => now);
    store.load(sprint());
    expect([store.isActive, store.status, store.remaining]).toEqual([true, 'running', 1440]);
    now += 10_000;
    vi.advanceTimersByTime(500);
    expect(store.remaining).toBe(1430);
    expect(store.progress).toBeCloseTo(70 / 1500);
    store.clear();
  });

  it('pauses only a running sprint and stores its progress', async () => {
    const store = new SprintStore(() => now);
    store.load(sprint());
    now += 30_000;
    await store.pause();
    expect(store.status).toBe('paused');
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['pause_sprint', { id: 9 }],
      ['update_sprint_progress', { id: 9, wordsWritten: 120, actualSeconds: 90, pausedSeconds: 0, paceSamples: '[]', chapterBreakdown: '{}' }]
    ]);
    await store.pause();
    expect(host.calls).toHaveLength(2);
    // Paused time does not run the clock down.
    now += 20_000;
    vi.advanceTimersByTime(500);
    expect(store.remaining).toBe(1500 - 90);
    await store.resume();
    expect(store.status).toBe('running');
    expect(host.callsOf('resume_sprint')).toEqual([{ id: 9, pausedSecondsTotal: 20 }]);
    await store.resume();
    expect(host.callsOf('resume_sprint')).toHaveLength(1);
    store.clear();
  });

  it('finishes with the final status and counters, then holds no sprint', async () => {
    const store = new SprintStore(() => now);
    store.load(sprint({ paceSamples: '[[60,120]]', chapterBreakdown: '{"3":120}' }));
    now += 5_000;
    expect(await store.finish('completed')).toBe(9);
    expect(host.callsOf('finalize_sprint')).toEqual([
      { id: 9, finalStatus: 'completed', wordsWritten: 120, actualSeconds: 65, pausedSeconds: 0, paceSamples: '[[60,120]]', chapterBreakdown: '{"3":120}' }
    ]);
    expect([store.isActive, store.status]).toEqual([false, 'none']);
    expect(await store.finish('completed')).toBeNull();
    expect(host.callsOf('finalize_sprint')).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
