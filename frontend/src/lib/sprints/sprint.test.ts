// The sprint store against a recording command client and fake timers: its
// timing, its persists and sounds, the two JSON texts, recovery, and keeping
// a sprint to its own project.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { record, Recorder, T0 } from '$lib/testing/sprint-backend';
import {
  ALREADY_ACTIVE,
  chapterBreakdownText,
  formatClock,
  paceSamplesText,
  SprintStore,
  wordShare
} from './sprint.svelte';

let backend: Recorder;
let sounds: string[];
let store: SprintStore;

function newStore() {
  return new SprintStore({
    commands: backend,
    sounds: { countdown: () => sounds.push(`countdown@${store.elapsed}`), finished: () => sounds.push(`finished@${store.elapsed}`) }
  });
}

/** Moves the clock to `seconds` after T0, firing every tick on the way. */
async function at(seconds: number) {
  await vi.advanceTimersByTimeAsync(T0 + seconds * 1000 - Date.now());
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  backend = new Recorder();
  sounds = [];
  store = newStore();
});

afterEach(async () => {
  // A sprint left running would keep its ticker.
  if (store.sprint) await store.finish().catch(() => {});
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('texts and figures', () => {
  it('pace samples name each window by its end second, in ascending order, compactly', () => {
    expect(paceSamplesText(new Map())).toBe('{}');
    expect(
      paceSamplesText(
        new Map([
          [2, 9],
          [0, 12]
        ])
      )
    ).toBe('{"20":12,"60":9}');
    expect(paceSamplesText(new Map([[49, 1]]))).toBe('{"1000":1}');
  });

  it('the chapter breakdown keeps first-word order and its member order', () => {
    expect(chapterBreakdownText(new Map())).toBe('[]');
    const chapters = new Map([
      [7, { title: 'Rain "wet"', words: 2 }],
      [3, { title: '', words: 1 }]
    ]);
    expect(chapterBreakdownText(chapters)).toBe(
      '[{"chapter_id":7,"chapter_title":"Rain \\"wet\\"","words":2},{"chapter_id":3,"chapter_title":"","words":1}]'
    );
  });

  const clocks: [number, string][] = [
    [65, '01:05'],
    [0, '00:00'],
    [59.9, '00:59'],
    [14400, '240:00'],
    [-3, '00:00']
  ];
  it.each(clocks)('%d seconds read %s', (s, text) => expect(formatClock(s)).toBe(text));

  it('the word share is capped and absent without a target', () => {
    expect([wordShare(250, 500), wordShare(900, 500), wordShare(10, null), wordShare(10, 0)]).toEqual([0.5, 1, null, null]);
  });
});

describe('a running sprint', () => {
  it('starts with three commands and holds the record the back end stamped', async () => {
    const id = await store.start({ targetMinutes: 1, targetWords: 500 });
    expect(id).toBe(1);
    expect(backend.sent).toEqual([
      { command: 'create_sprint', args: [1, 500] },
      { command: 'start_sprint', args: [1] },
      { command: 'get_sprint', args: [1] }
    ]);
    expect([store.isActive, store.status, store.id, store.targetMinutes, store.targetWords]).toEqual([true, 'running', 1, 1, 500]);
    expect([store.elapsed, store.remaining, store.progress, store.wordsWritten]).toEqual([0, 60, 0, 0]);
    await expect(store.start({ targetMinutes: 5 })).rejects.toThrow(ALREADY_ACTIVE);
    expect(backend.of('create_sprint')).toHaveLength(1);
  });

  it('a 1-minute sprint persists at 1, 20, 40 and 60 s, counts down at 55 s and finishes at 60 s', async () => {
    await store.start({ targetMinutes: 1 });
    await at(5);
    store.recordWord();
    await at(20);
    store.recordWord();
    await at(30);
    expect([store.elapsed, store.remaining, store.progress, store.wordsWritten]).toEqual([30, 30, 0.5, 2]);
    await at(59.5);
    expect(sounds).toEqual(['countdown@55']);
    // A word after the target time, before the tick that finishes: it lands
    // in the window after the target.
    vi.setSystemTime(T0 + 60_200);
    store.recordWord();
    await at(61);
    const progress = backend.of('update_sprint_progress');
    expect(progress.map((a) => a[2])).toEqual([1, 20, 40, 60]);
    expect(progress[0]).toEqual([1, 0, 1, 0, '{}', '[]']);
    expect(progress[2]).toEqual([1, 2, 40, 0, '{"20":1,"40":1}', '[]']);
    expect(sounds).toEqual(['countdown@55', 'finished@60']);
    expect(backend.of('finalize_sprint')).toEqual([[1, 'completed', 3, 60, 0, '{"20":1,"40":1,"80":1}', '[]']]);
    // The last persist leaves before the finalize, and nothing follows it.
    expect(backend.names().slice(-2)).toEqual(['update_sprint_progress', 'finalize_sprint']);
    expect([store.sprint, store.isActive, store.status, store.remaining]).toEqual([null, false, 'none', 0]);
    await at(90);
    expect(backend.names().at(-1)).toBe('finalize_sprint');
  });

  it('pauses of 2.9 s and 0.4 s add 2 and 0 seconds', async () => {
    await store.start({ targetMinutes: 5 });
    await at(10);
    await store.pause();
    expect(backend.names().slice(-2)).toEqual(['pause_sprint', 'update_sprint_progress']);
    await at(12.9);
    expect(store.elapsed).toBe(10);
    await store.resume();
    expect(backend.of('resume_sprint')).toEqual([[1, 2]]);
    await at(20);
    await store.pause();
    await at(20.4);
    await store.resume();
    expect(backend.of('resume_sprint').at(-1)).toEqual([1, 2]);
    // 20.4 s on the clock, 2 of them paused (the 0.9 s and 0.4 s are lost).
    expect(store.elapsed).toBe(18);
  });

  it('a pause in the last 5 s does not play the countdown again, and words while paused are not counted', async () => {
    await store.start({ targetMinutes: 1 });
    await at(56);
    expect(sounds).toEqual(['countdown@55']);
    await store.pause();
    store.recordWord();
    expect(store.wordsWritten).toBe(0);
    await at(80);
    expect(backend.of('finalize_sprint')).toHaveLength(0);
    await store.resume();
    await at(84);
    expect(sounds).toEqual(['countdown@55', 'finished@60']);
    expect(backend.of('finalize_sprint')[0].slice(1, 5)).toEqual(['completed', 0, 60, 24]);
  });

  it('starting while paused fails and sends nothing', async () => {
    await store.start({ targetMinutes: 5 });
    await at(3);
    await store.pause();
    const before = backend.sent.length;
    await expect(store.start({ targetMinutes: 5 })).rejects.toThrow(ALREADY_ACTIVE);
    expect(backend.sent.length).toBe(before);
  });

  it('counts words by chapter in first-word order and keeps the latest title', async () => {
    await store.start({ targetMinutes: 5 });
    await at(2);
    store.recordWord(); // no chapter shown: the total only
    store.setActiveChapter(4, 'Rain');
    store.recordWord();
    store.setActiveChapter(9, '');
    store.recordWord();
    store.setActiveChapter(4, 'Rain, renamed');
    store.recordWord();
    store.setActiveChapter(9, null);
    store.recordWord();
    await store.finish();
    const sent = backend.of('finalize_sprint')[0];
    expect(sent[2]).toBe(5);
    expect(JSON.parse(sent[6] as string)).toEqual([
      { chapter_id: 4, chapter_title: 'Rain, renamed', words: 2 },
      { chapter_id: 9, chapter_title: '', words: 2 }
    ]);
  });

  it('finish without a sprint sends nothing; a refused finalize still resets and rejects', async () => {
    expect(await store.finish()).toBeNull();
    expect(backend.sent).toEqual([]);
    await store.start({ targetMinutes: 5 });
    store.setActiveChapter(2, 'Two');
    backend.failing.set('finalize_sprint', 'database is locked');
    await expect(store.finish()).rejects.toBe('database is locked');
    expect(store.sprint).toBeNull();
    // The active chapter was emptied: a word of the next sprint counts under no chapter.
    await store.start({ targetMinutes: 5 });
    await at(1);
    store.recordWord();
    backend.failing.clear();
    await store.finish();
    expect(backend.of('finalize_sprint').at(-1)![6]).toBe('[]');
  });

  it('a refused pause or resume keeps the local state, stores progress and rejects', async () => {
    await store.start({ targetMinutes: 5 });
    backend.failing.set('pause_sprint', 'locked');
    await expect(store.pause()).rejects.toBe('locked');
    expect(store.status).toBe('paused');
    expect(backend.names().at(-1)).toBe('update_sprint_progress');
    backend.failing.set('resume_sprint', 'locked');
    await expect(store.resume()).rejects.toBe('locked');
    expect(store.status).toBe('running');
  });

  it('a refused progress report is only deferred', async () => {
    backend.failing.set('update_sprint_progress', 'locked');
    await store.start({ targetMinutes: 5 });
    await at(21);
    expect(backend.of('update_sprint_progress')).toHaveLength(2);
    expect(store.status).toBe('running');
  });

  it('the page unload sends the progress of an active sprint only', async () => {
    store.handleUnload();
    expect(backend.sent).toEqual([]);
    await store.start({ targetMinutes: 5 });
    await at(3);
    await store.pause();
    store.handleUnload();
    expect(backend.names().slice(-1)).toEqual(['update_sprint_progress']);
    expect(backend.of('update_sprint_progress')).toHaveLength(3);
  });
});

describe('recovery', () => {
  it('finds nothing once, then never asks again in this page', async () => {
    await store.init('/p/A.qwl');
    await store.init('/p/A.qwl');
    expect(backend.names()).toEqual(['get_active_sprint']);
    expect(store.isActive).toBe(false);
  });

  it('a refused look-up is tried again at the next init', async () => {
    backend.failing.set('get_active_sprint', 'No project open');
    await store.init();
    backend.failing.clear();
    await store.init();
    expect(backend.names()).toEqual(['get_active_sprint', 'get_active_sprint']);
  });

  it('a sprint stored running two hours ago with 300 s written comes back paused at 300 s', async () => {
    backend.active = record({
      id: 7,
      started_at: T0 - 2 * 3600 * 1000,
      actual_seconds: 300,
      paused_seconds: 40,
      words_written: 21,
      pace_samples: '{"20":12,"60":9}',
      chapter_breakdown: '[{"chapter_id":4,"chapter_title":"Rain","words":21}]'
    });
    await store.init('/p/A.qwl');
    expect(backend.sent).toEqual([
      { command: 'get_active_sprint', args: [] },
      { command: 'pause_sprint', args: [7] }
    ]);
    expect([store.status, store.elapsed, store.wordsWritten, store.remaining]).toEqual(['paused', 300, 21, 1200]);
    await at(10);
    expect(store.elapsed).toBe(300);
    await store.resume();
    // Two hours less the 300 s written, plus the 10 s paused here.
    expect(backend.of('resume_sprint')).toEqual([[7, 7200 - 300 + 10]]);
    // The first tick after resuming persists: window 15 is past the stored ones.
    await at(10.5);
    expect(backend.of('update_sprint_progress').at(-1)).toEqual([
      7,
      21,
      300,
      7200 - 300 + 10,
      '{"20":12,"60":9}',
      '[{"chapter_id":4,"chapter_title":"Rain","words":21}]'
    ]);
    store.setActiveChapter(5, 'Sun');
    store.recordWord();
    await store.finish();
    expect(JSON.parse(backend.of('finalize_sprint')[0][6] as string)).toEqual([
      { chapter_id: 4, chapter_title: 'Rain', words: 21 },
      { chapter_id: 5, chapter_title: 'Sun', words: 1 }
    ]);
  });

  it('a paused sprint with "{}" and "[]" starts with no words and persists at its first tick', async () => {
    backend.active = record({ id: 3, status: 'paused', started_at: T0 - 30_000, actual_seconds: 30 });
    await store.init();
    expect(backend.names()).toEqual(['get_active_sprint']);
    expect([store.status, store.elapsed, store.wordsWritten]).toEqual(['paused', 30, 0]);
    await store.resume();
    await at(0.5);
    expect(backend.of('update_sprint_progress')).toEqual([[3, 0, 30, 0, '{}', '[]']]);
  });

  // [pace samples, chapter breakdown, words, chapters sent back]
  const stored: [string, string, number, string][] = [
    ['', '', 0, '[]'],
    ['{ not json', '[{"chapter_id":2,"chapter_title":"Two","words":4}]', 0, '[{"chapter_id":2,"chapter_title":"Two","words":4}]'],
    ['{"20":3,"x":5,"0":9,"-20":1}', 'nope', 3, '[]'],
    ['null', '[{"chapter_id":2,"chapter_title":null,"words":null},null,{"chapter_id":3}]', 0, '[{"chapter_id":2,"chapter_title":"","words":0}]']
  ];
  it.each(stored)('stored texts %j and %j are read as far as they go', async (pace, chapters, words, sentBack) => {
    backend.active = record({ status: 'paused', actual_seconds: 0, pace_samples: pace, chapter_breakdown: chapters });
    await store.init();
    expect(store.isActive).toBe(true);
    expect(store.wordsWritten).toBe(words);
    await store.finish();
    expect(backend.of('finalize_sprint')[0][6]).toBe(sentBack);
  });
});

describe('a sprint belongs to its project', () => {
  it('switching projects pauses and stores the sprint first, then sends nothing more', async () => {
    await store.beforeProjectChange('/p/A.qwl');
    await store.init();
    await store.start({ targetMinutes: 5 });
    await at(25);
    store.recordWord();
    const before = backend.sent.length;
    await store.beforeProjectChange('/p/B.qwl');
    backend.sent.push({ command: 'open_project', args: ['/p/B.qwl'] });
    expect(backend.names().slice(before)).toEqual(['pause_sprint', 'update_sprint_progress', 'open_project']);
    expect(backend.of('update_sprint_progress').at(-1)).toEqual([1, 1, 25, 0, '{"40":1}', '[]']);
    expect(store.isActive).toBe(false);
    await at(400);
    expect(backend.names().at(-1)).toBe('open_project');
    // Recovery runs again for the new project.
    await store.init();
    expect(backend.names().at(-1)).toBe('get_active_sprint');
  });

  it('reopening the same project keeps the sprint running', async () => {
    await store.beforeProjectChange('/p/A.qwl');
    await store.init();
    await store.start({ targetMinutes: 5 });
    await store.beforeProjectChange('/p/A.qwl');
    await store.init();
    expect(store.status).toBe('running');
    expect(backend.names()).toEqual(['get_active_sprint', 'create_sprint', 'start_sprint', 'get_sprint']);
  });
});
