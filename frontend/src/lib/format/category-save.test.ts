import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { profileCategorySaver, workingObject } from './category-save';

describe('category saves', () => {
  let host: FakeHost;
  beforeEach(() => {
    vi.useFakeTimers();
    host = new FakeHost().install();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  const defaults = { indent_first: true, indent_em: 1.5, align: 'justify' };

  it.each([
    ['{"indent_em":2,"legacy_key":"kept"}', { indent_first: true, indent_em: 2, align: 'justify', legacy_key: 'kept' }],
    ['not json', defaults],
    ['[1]', defaults],
    [null, defaults]
  ])('stored %j builds %j', (stored, working) => {
    expect(workingObject(defaults, stored)).toEqual(working);
  });

  it('three changes within the delay are one save of every key, unknown ones too', async () => {
    let saved = 0;
    host.handlers.set('update_profile_category', () => null);
    const saver = profileCategorySaver({
      profileId: 5,
      column: 'paragraph_json',
      delay: 250,
      working: workingObject(defaults, '{"legacy_key":"kept"}'),
      onSaved: () => saved++
    });
    saver.set('indent_em', 1);
    await vi.advanceTimersByTimeAsync(100);
    saver.set('align', 'left');
    await vi.advanceTimersByTimeAsync(100);
    saver.set('indent_em', 2);
    await vi.advanceTimersByTimeAsync(249);
    expect(host.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.calls).toHaveLength(1);
    const { command, args } = host.calls[0];
    expect(command).toBe('update_profile_category');
    expect(args.profileId).toBe(5);
    expect(args.category).toBe('paragraph_json');
    expect(JSON.parse(args.json as string)).toEqual({ indent_first: true, indent_em: 2, align: 'left', legacy_key: 'kept' });
    expect(saved).toBe(1);
  });

  it('a failed save shows a toast, skips the refresh and keeps the object for the next save', async () => {
    let saved = 0;
    let fail = true;
    host.handlers.set('update_profile_category', () => {
      if (fail) throw new Refusal('database is locked');
      return null;
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const saver = profileCategorySaver({ profileId: 2, column: 'breaks_json', delay: 250, working: workingObject(defaults, null), onSaved: () => saved++ });
    saver.set('align', 'center');
    await vi.advanceTimersByTimeAsync(250);
    expect(current_toasts().map((t) => [t.type, t.message])).toContainEqual(['error', 'Could not save the settings: database is locked']);
    expect(saved).toBe(0);
    fail = false;
    saver.set('indent_em', 3);
    await vi.advanceTimersByTimeAsync(250);
    expect(JSON.parse(host.calls[1].args.json as string)).toEqual({ indent_first: true, indent_em: 3, align: 'center' });
    expect(saved).toBe(1);
  });
});
