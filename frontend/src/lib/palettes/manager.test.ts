// @vitest-environment happy-dom
// The palette manager's actions against a recording host: which commands
// each sends and in what order, what a blank text sends (nothing), what a
// refused command leaves behind (a toast, and the form or edit as it was),
// and that at most one edit or confirmation is open.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { NEW_SECTION, NO_SECTION, PaletteManager } from './manager.svelte';
import type { Palette, WordGroupDetail } from './records';

const builtIn: Palette = { id: 1, name: "The Writer's Palette", description: null, is_system: true, is_active: true, sort_order: 0, group_count: 1, entry_count: 3, created_at: '' };
const mine: Palette = { id: 2, name: 'Mine', description: null, is_system: false, is_active: true, sort_order: 1, group_count: 1, entry_count: 1, created_at: '' };
const rain = { id: 10, palette_id: 2, name: 'Rain', description: 'Wet things' as string | null, sort_order: 0, entry_count: 1 };
const detail = (): WordGroupDetail => ({
  group: { ...rain },
  sections: [{ id: 30, group_id: 10, name: 'Sound', sort_order: 0 }],
  entries: [{ id: 40, group_id: 10, section_id: 30, word: 'a soft hiss on the slates', sort_order: 0 }]
});

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  host
    .on('get_palettes', () => [builtIn, mine])
    .on('get_word_groups', () => [rain])
    .on('get_word_group', () => detail())
    .on('get_all_section_names', () => ['Sound', 'Smell', 'sound'])
    .on('add_section', (a) => ({ id: 31, group_id: a.groupId, name: a.name, sort_order: 1 }));
  for (const name of ['update_word_group', 'rename_section', 'update_word_entry', 'remove_word_entry', 'delete_section', 'delete_word_group', 'add_word_entries', 'toggle_palette', 'delete_palette'])
    host.on(name, () => null);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A manager showing "Mine" with the group "Rain" selected, calls forgotten. */
async function withRain(): Promise<PaletteManager> {
  const m = new PaletteManager();
  await m.start();
  await m.selectPalette(mine);
  await m.selectGroup(10);
  host.calls = [];
  return m;
}

const sent = () => host.calls.map((c) => c.command);
const REFRESH = ['get_word_groups', 'get_word_group', 'get_palettes'];

describe('refresh after a saved edit', () => {
  it.each([
    ['a renamed group', 'groupName', 10, 'Rain at dusk', ['update_word_group', ...REFRESH]],
    ['an unchanged group name', 'groupName', 10, '  Rain ', REFRESH],
    ['a blank group name', 'groupName', 10, '   ', REFRESH],
    ['a renamed section', 'section', 30, 'Sounds', ['rename_section', ...REFRESH]],
    ['a blank section name', 'section', 30, '\n', REFRESH],
    ['an edited word', 'entry', 40, 'a hiss', ['update_word_entry', ...REFRESH]],
    ['a blank word', 'entry', 40, ' ', REFRESH]
  ] as const)('%s', async (_what, kind, id, text, expected) => {
    const m = await withRain();
    m.startEdit(kind, id, text);
    expect(await m.saveEdit()).toBe(true);
    expect(sent()).toEqual(expected);
    expect(m.edit).toBeNull();
    expect(host.callsOf('get_word_groups')).toEqual([{ paletteId: 2 }]);
    expect(host.callsOf('get_word_group')).toEqual([{ id: 10 }]);
  });

  it('sends the trimmed texts with the other field of the group unchanged', async () => {
    const m = await withRain();
    m.startEdit('groupName', 10, '  Storm ');
    await m.saveEdit();
    m.startEdit('groupDesc', 10, '  ');
    await m.saveEdit();
    m.startEdit('groupDesc', 10, ' Cold ');
    await m.saveEdit();
    m.startEdit('entry', 40, ' drip ');
    await m.saveEdit();
    expect(host.callsOf('update_word_group')).toEqual([
      { id: 10, name: 'Storm', description: 'Wet things' },
      { id: 10, name: 'Rain', description: null },
      { id: 10, name: 'Rain', description: 'Cold' }
    ]);
    expect(host.callsOf('update_word_entry')).toEqual([{ id: 40, word: 'drip' }]);
  });

  it('confirmed deletions: a word, a section and the description refresh; a group clears the selection', async () => {
    const m = await withRain();
    for (const [kind, id, command] of [
      ['entry', 40, 'remove_word_entry'],
      ['section', 30, 'delete_section'],
      ['desc', 10, 'update_word_group']
    ] as const) {
      host.calls = [];
      m.startConfirm(kind, id);
      await m.confirm();
      expect(sent()).toEqual([command, ...REFRESH]);
      expect(m.confirming).toBeNull();
    }
    expect(host.callsOf('update_word_group')).toEqual([{ id: 10, name: 'Rain', description: null }]);
    host.calls = [];
    m.startConfirm('group', 10);
    await m.confirm();
    expect(sent()).toEqual(['delete_word_group', 'get_word_groups', 'get_palettes']);
    expect(m.group).toBeNull();
  });
});

describe('blank texts send nothing', () => {
  it('new palette, copy and new group names', async () => {
    const m = await withRain();
    m.openNewPalette();
    m.newPaletteName = ' \t ';
    expect(await m.createPalette()).toBe(false);
    m.openCopy(mine);
    expect(m.copyName).toBe('Mine (Copy)');
    m.copyName = '  ';
    expect(await m.copy()).toBe(false);
    m.openNewGroup();
    m.newGroupName = '\u3000';
    expect(await m.createGroup()).toBe(false);
    expect(sent()).toEqual([]);
    // The forms stay open for a real name.
    expect([m.newPaletteOpen, m.copySourceId, m.newGroupOpen]).toEqual([true, 2, true]);
  });

  it('a blank phrase, and a phrase under a new heading left blank, which keeps the phrase', async () => {
    const m = await withRain();
    m.phrase = '  \n ';
    expect(await m.addWords()).toBe(false);
    await m.chooseSection(NEW_SECTION);
    host.calls = [];
    m.phrase = 'drizzle';
    m.newHeading = '   ';
    expect(await m.addWords()).toBe(false);
    expect(sent()).toEqual([]);
    expect(m.phrase).toBe('drizzle');
    expect(m.sectionChoice).toBe(NEW_SECTION);
  });
});

describe('adding words', () => {
  it('a new heading is made first and becomes the choice; the whole phrase is one entry', async () => {
    const m = await withRain();
    await m.chooseSection(NEW_SECTION);
    expect(m.reusable).toEqual(['Smell', 'sound']);
    host.calls = [];
    m.newHeading = ' Smell of it ';
    m.phrase = '  petrichor,\nwet stone\nmoss  ';
    expect(await m.addWords()).toBe(true);
    expect(sent()).toEqual(['add_section', 'add_word_entries', ...REFRESH]);
    expect(host.callsOf('add_section')).toEqual([{ groupId: 10, name: 'Smell of it' }]);
    expect(host.callsOf('add_word_entries')).toEqual([{ groupId: 10, sectionId: 31, words: ['petrichor,\nwet stone\nmoss'] }]);
    expect([m.sectionChoice, m.newHeading, m.phrase]).toEqual(['31', '', '']);
  });

  it('"No section nesting" sends a null section, a chosen section its id, and the choice stays', async () => {
    const m = await withRain();
    m.phrase = 'drip';
    await m.addWords();
    await m.chooseSection('30');
    m.phrase = 'patter';
    await m.addWords();
    expect(host.callsOf('add_word_entries').map((a) => a.sectionId)).toEqual([null, 30]);
    expect(m.sectionChoice).toBe('30');
  });

  it('a reused heading becomes a section of the group and the choice', async () => {
    const m = await withRain();
    await m.chooseSection(NEW_SECTION);
    host.calls = [];
    expect(await m.reuseHeading('Smell')).toBe(true);
    expect(sent()).toEqual(['add_section', 'get_word_group']);
    expect(m.sectionChoice).toBe('31');
  });

  it('the section choice returns to no section when another group or palette is selected', async () => {
    const m = await withRain();
    await m.chooseSection('30');
    await m.selectGroup(10);
    expect(m.sectionChoice).toBe('30');
    host.on('get_word_group', () => ({ ...detail(), group: { ...rain, id: 11 } }));
    await m.selectGroup(11);
    expect(m.sectionChoice).toBe(NO_SECTION);
    await m.chooseSection('30');
    await m.selectPalette(builtIn);
    expect([m.sectionChoice, m.group, m.readOnly]).toEqual([NO_SECTION, null, true]);
  });
});

describe('one edit or confirmation at a time', () => {
  it('starting an edit ends a pending confirmation and the reverse', async () => {
    const m = await withRain();
    m.startConfirm('entry', 40);
    m.startEdit('section', 30, 'Sound');
    expect([m.edit?.kind, m.confirming]).toEqual(['section', null]);
    m.startConfirm('group', 10);
    expect([m.edit, m.confirming?.kind]).toEqual([null, 'group']);
    expect(m.isConfirming('group', 10)).toBe(true);
    expect(m.isConfirming('entry', 40)).toBe(false);
    await m.selectGroup(10);
    expect([m.edit, m.confirming]).toEqual([null, null]);
  });
});

describe('failures', () => {
  it('a refused create_word_group shows its text and keeps the name in the open form', async () => {
    const m = await withRain();
    host.fail('create_word_group', 'Cannot modify system palette');
    m.openNewGroup();
    m.newGroupName = 'Rain';
    expect(await m.createGroup()).toBe(false);
    expect([m.newGroupOpen, m.newGroupName]).toEqual([true, 'Rain']);
    expect(current_toasts().some((t) => t.type === 'error' && t.message === 'Cannot modify system palette')).toBe(true);
    expect(sent()).toEqual(['create_word_group']);
  });

  it('a refused save keeps the edit open with its text and refreshes nothing', async () => {
    const m = await withRain();
    host.fail('update_word_entry', 'Query returned no rows');
    m.startEdit('entry', 40, 'drip');
    expect(await m.saveEdit()).toBe(false);
    expect(m.edit).toEqual({ kind: 'entry', id: 40, text: 'drip' });
    expect(sent()).toEqual(['update_word_entry']);
  });

  it('a refused first read is kept for a retry, and the retry loads the list', async () => {
    host.fail('get_palettes', 'unable to read palettes');
    const m = new PaletteManager();
    await m.start();
    expect([m.loading, m.loadError, m.palettes]).toEqual([false, 'unable to read palettes', []]);
    host.on('get_palettes', () => [builtIn, mine]);
    await m.start();
    expect([m.loadError, m.palettes.map((p) => p.name)]).toEqual([null, ["The Writer's Palette", 'Mine']]);
  });
});

describe('palette actions', () => {
  it('toggling sends the opposite state and takes the selected record from the new list', async () => {
    const m = await withRain();
    host.on('get_palettes', () => [builtIn, { ...mine, is_active: false }]);
    await m.toggle(mine);
    expect(host.callsOf('toggle_palette')).toEqual([{ id: 2, active: false }]);
    expect(m.selectedPalette?.is_active).toBe(false);
  });

  it('deleting asks first; a yes on the selected palette clears the selection', async () => {
    const m = await withRain();
    const ask = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    Object.defineProperty(window, 'confirm', { value: ask, configurable: true, writable: true });
    expect(await m.remove(mine)).toBe(false);
    expect(sent()).toEqual([]);
    expect(await m.remove(mine)).toBe(true);
    expect(ask).toHaveBeenCalledWith('Delete "Mine" and all its groups/words?');
    expect(sent()).toEqual(['delete_palette', 'get_palettes']);
    expect([m.selectedPalette, m.group, m.groups]).toEqual([null, null, []]);
    expect(await m.remove(builtIn)).toBe(false);
  });

  it('a copy is made under the trimmed name and selected', async () => {
    const copy = { ...builtIn, id: 3, name: "The Writer's Palette (Copy)", is_system: false };
    host.on('copy_palette', () => copy);
    const m = await withRain();
    m.openCopy(builtIn);
    expect(m.copyName).toBe("The Writer's Palette (Copy)");
    m.copyName = ` ${m.copyName} `;
    expect(await m.copy()).toBe(true);
    expect(host.callsOf('copy_palette')).toEqual([{ id: 1, newName: "The Writer's Palette (Copy)" }]);
    expect([m.copySourceId, m.selectedPalette?.id, m.readOnly]).toEqual([null, 3, false]);
  });
});
