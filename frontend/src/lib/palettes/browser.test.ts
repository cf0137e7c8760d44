// @vitest-environment happy-dom
// Browsing and search of the palettes page and modal: a slow reply of an
// earlier query never replaces the latest one, blanks show every group, and
// "Back" brings the results of the query in force back.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '$lib/testing/fake-host';
import { PaletteBrowser } from './browser.svelte';

const group = (id: number, name: string) => ({ id, palette_id: 1, name, description: null, sort_order: id, entry_count: 2 });
const hit = (entry_id: number, word: string) => ({ group_id: 1, group_name: 'Rain', section_name: 'Sound', word, entry_id });
const ALL = [group(1, 'Anger'), group(2, 'Rain')];

/** A reply the test releases when it wants. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  host.on('get_active_groups', () => ALL).on('get_word_group', (a) => ({ group: group(a.id as number, 'Rain'), sections: [], entries: [] }));
});

afterEach(() => vi.unstubAllGlobals());

describe('search', () => {
  it('two quick inputs whose replies arrive in reverse order show the second query', async () => {
    const replies = new Map<string, { groups: ReturnType<typeof deferred>; hits: ReturnType<typeof deferred> }>();
    for (const q of ['an', 'anger']) replies.set(q, { groups: deferred(), hits: deferred() });
    host.on('search_word_groups', (a) => replies.get(a.query as string)!.groups.promise);
    host.on('search_palette_entries', (a) => replies.get(a.query as string)!.hits.promise);
    const b = new PaletteBrowser();
    await b.load();
    const first = b.search('an');
    const second = b.search(' anger ');
    await vi.waitFor(() => expect(host.callsOf('search_palette_entries')).toHaveLength(2));
    replies.get('anger')!.groups.resolve([group(1, 'Anger')]);
    replies.get('anger')!.hits.resolve([hit(5, 'anger rising')]);
    await second;
    replies.get('an')!.groups.resolve([group(2, 'Rain'), group(1, 'Anger')]);
    replies.get('an')!.hits.resolve([hit(6, 'an old man')]);
    await first;
    expect(b.shownGroups.map((g) => g.name)).toEqual(['Anger']);
    expect(b.hits.map((h) => h.word)).toEqual(['anger rising']);
    expect(b.query).toBe(' anger ');
    expect(host.callsOf('search_word_groups')).toEqual([{ query: 'an' }, { query: 'anger' }]);
  });

  it('a reply that arrives after the query was blanked is dropped', async () => {
    const slow = deferred<unknown>();
    host.on('search_word_groups', () => slow.promise).on('search_palette_entries', () => []);
    const b = new PaletteBrowser();
    await b.load();
    const pending = b.search('rain');
    await b.search('  \t');
    slow.resolve([group(2, 'Rain')]);
    await pending;
    expect([b.searching, b.shownGroups, b.hits]).toEqual([false, ALL, []]);
    expect(host.callsOf('search_word_groups')).toEqual([{ query: 'rain' }]);
  });

  it('an open group closes on a new input, and Back returns to the results or to every group', async () => {
    host.on('search_word_groups', () => [group(2, 'Rain')]).on('search_palette_entries', () => [hit(7, 'a soft hiss')]);
    const b = new PaletteBrowser();
    await b.load();
    await b.search('hiss');
    await b.openHitGroup(1);
    expect([b.openGroup?.group.id, b.searching]).toEqual([1, false]);
    b.toggleSection(4);
    b.back();
    expect([b.openGroup, b.searching, b.hits.length, b.expanded.size]).toEqual([null, true, 1, 0]);
    await b.open(2);
    await b.search('');
    expect([b.openGroup, b.searching, b.shownGroups]).toEqual([null, false, ALL]);
    await b.open(2);
    b.back();
    expect(b.searching).toBe(false);
  });

  it('a group of a hit that is in neither list is not opened', async () => {
    const b = new PaletteBrowser();
    await b.load();
    expect(b.openHitGroup(99)).toBeUndefined();
    expect(host.callsOf('get_word_group')).toEqual([]);
  });
});

describe('loading', () => {
  it('a refused read is kept for a retry', async () => {
    host.fail('get_active_groups', 'poisoned lock: another task failed inside');
    const b = new PaletteBrowser();
    await b.load();
    expect([b.loading, b.loadError]).toEqual([false, 'poisoned lock: another task failed inside']);
    host.on('get_active_groups', () => ALL);
    await b.load();
    expect([b.loadError, b.allGroups]).toEqual([null, ALL]);
  });
});
