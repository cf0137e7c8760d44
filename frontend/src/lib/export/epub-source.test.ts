import { afterEach, describe, expect, it, vi } from 'vitest';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { loadEpubSource } from './epub-source';

describe('loadEpubSource', () => {
  afterEach(() => vi.unstubAllGlobals());

  function host() {
    const h = new FakeHost().install();
    h.handlers.set('get_chapters', () => [{ id: 1, title: 'One', content: [] }]);
    h.handlers.set('get_format_pages', () => [{ id: 5, page_role: 'toc', position: 'front' }]);
    h.handlers.set('list_page_exclusions', () => [{ page_id: 5, profile_id: 2 }]);
    h.handlers.set('get_format_profiles', () => [{ id: 1, name: 'Print' }, { id: 2, name: 'Ebook' }]);
    return h;
  }

  it('gathers the book and the chosen profile', async () => {
    const h = host();
    const source = await loadEpubSource(2);
    expect(source.profile).toEqual({ id: 2, name: 'Ebook' });
    expect(source.chapters.map((c) => c.title)).toEqual(['One']);
    expect(source.pages.map((p) => p.id)).toEqual([5]);
    expect(source.exclusions).toEqual([{ page_id: 5, profile_id: 2 }]);
    expect(h.calls.map((c) => c.command).sort()).toEqual(['get_chapters', 'get_format_pages', 'get_format_profiles', 'list_page_exclusions']);
  });

  it('fails for a profile that is not there, and with a command that fails', async () => {
    const h = host();
    await expect(loadEpubSource(9)).rejects.toThrow('No format profile 9');
    h.handlers.set('get_chapters', () => {
      throw new Refusal('No project open');
    });
    await expect(loadEpubSource(2)).rejects.toBe('No project open');
  });
});
