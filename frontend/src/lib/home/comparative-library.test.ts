// The home page's copy of the comparison library against fake commands: a
// failed load keeps its error text, a failed removal leaves the list as it
// was, a completed one reloads, and an overtaken load is dropped.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HomeLibrary } from './comparative-library.svelte';

const work = (id: string, origin = 'user') => ({ id, origin, title: id, author: '', wordCount: 1 });

describe('home library', () => {
  afterEach(() => vi.restoreAllMocks());

  it('keeps the error text of a failed load and an empty list', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const lib = new HomeLibrary({ list: async () => Promise.reject(new Error('library file is damaged')), remove: async () => null });
    lib.shown();
    await vi.waitFor(() => expect(lib.list).toEqual([]));
    expect(lib.loadError).toBe('library file is damaged');
    expect(logged).toHaveBeenCalledWith('[home] load library books failed:', expect.any(Error));
  });

  it.each([
    ['a failed removal leaves the list as it was', true, ['user:1', 'user:2'], 1],
    ['a completed removal reloads the list', false, ['user:2'], 2]
  ])('%s', async (_name, fails, ids, loads) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let rows = [work('user:1'), work('user:2')];
    const list = vi.fn(async () => rows);
    const lib = new HomeLibrary({
      list,
      remove: async (id) => {
        if (fails) throw new Error('locked');
        rows = rows.filter((r) => r.id !== id);
        return null;
      }
    });
    await lib.load();
    await lib.remove('user:1');
    expect(lib.list?.map((b) => b.id)).toEqual(ids);
    expect(list).toHaveBeenCalledTimes(loads);
  });

  it('loads on the first showing only, and drops an answer overtaken by a later load', async () => {
    const answers: ((v: unknown) => void)[] = [];
    const lib = new HomeLibrary({ list: () => new Promise((r) => answers.push(r)), remove: async () => null });
    lib.shown();
    lib.shown();
    expect(answers).toHaveLength(1);
    const second = lib.load();
    answers[1]([work('seed:1', 'bundled'), work('user:9')]);
    await second;
    answers[0]([work('seed:1', 'bundled')]);
    await Promise.resolve();
    expect(lib.list?.map((b) => b.id)).toEqual(['seed:1', 'user:9']);
  });
});
