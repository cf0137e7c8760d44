// @vitest-environment happy-dom
// The chapter outline: the custom-status library, targets and progress,
// entity pills, and the page against a recording fake host (saves per
// chapter on their own timer, moves, renames, and writes that fail).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED } from '$lib/windows';
import OutlinePage from './OutlinePage.svelte';
import {
  BUILT_IN_CHAPTER_STATUSES,
  mentionTooltip,
  OUTLINE_SAVE_DELAY_MS,
  outlineTotals,
  parseTarget,
  pillColor,
  pillRows,
  progressColor,
  progressPercent,
  totalsTitle,
  type EntityPill,
  type OutlineChapter
} from '$lib/project/outline';
import { checkNewStatus, formatStatusLibrary, parseStatusLibrary, statusNameInput } from '$lib/project/statuses';

describe('custom status library', () => {
  it('reads only entries with a name and a proper colour', () => {
    const text = 'Needs research#6b46c1;;#123456;  #abcdef;Bad#12345;Also bad#12345g;Ok #ABCDEF;Hash#In#112233';
    expect(parseStatusLibrary(text)).toEqual([
      { name: 'Needs research', color: '#6b46c1' },
      { name: 'Ok', color: '#ABCDEF' }
    ]);
    expect(parseStatusLibrary(null)).toEqual([]);
    const list = [
      { name: 'Needs research', color: '#6b46c1' },
      { name: 'Beta', color: '#00ff00' }
    ];
    expect(formatStatusLibrary(list)).toBe('Needs research#6b46c1;Beta#00ff00');
    expect(parseStatusLibrary(formatStatusLibrary(list))).toEqual(list);
  });

  it('keeps letters and spaces of typed names, at most 24', () => {
    expect(statusNameInput('Draft 2')).toBe('Draft ');
    expect(statusNameInput('Wait—for #edits!')).toBe('Waitfor edits');
    expect(statusNameInput('a'.repeat(30))).toHaveLength(24);
  });

  const library = [{ name: 'Needs research', color: '#6b46c1' }];
  // [typed text, name as added, refusal]
  const cases: [string, string, string | null][] = [
    ['   ', '', 'Name is required.'],
    ['Draft', 'Draft', 'That matches a built-in status.'],
    ['Draft ', 'Draft', 'That matches a built-in status.'],
    // The built-in check is case-sensitive.
    ['draft', 'draft', null],
    ['needs   RESEARCH', 'needs RESEARCH', 'Already exists.'],
    ['Näive', 'Näive', 'Letters and spaces only.'],
    ['  With   an editor ', 'With an editor', null]
  ];
  it.each(cases)('%j is added as %j or refused with %j', (text, name, error) => {
    expect(checkNewStatus(text, library, BUILT_IN_CHAPTER_STATUSES)).toEqual({ name, error });
  });
});

describe('targets and progress', () => {
  it.each([
    ['', null],
    ['2500', 2500],
    ['1.5', 1],
    ['-40', 0],
    ['abc', 0],
    ['12abc', 12]
  ])('target text %j is %j', (text, target) => {
    expect(parseTarget(text)).toBe(target);
  });

  it('rounds the percentage, caps it at 100 and colours it from red to blue-green', () => {
    expect(progressPercent(333, 1000)).toBe(33);
    expect(progressPercent(2500, 1000)).toBe(100);
    expect(progressColor(0)).toBe('hsl(2, 40%, 52%)');
    expect(progressColor(50)).toBe('hsl(86, 40%, 41%)');
    expect(progressColor(100)).toBe('hsl(170, 40%, 30%)');
    expect(progressColor(250)).toBe(progressColor(100));
  });

  it('totals the listed chapters', () => {
    const chapter = (id: number, target: number | null) => ({ id, word_count_target: target }) as OutlineChapter;
    const totals = outlineTotals([chapter(1, 1000), chapter(2, null), chapter(3, 500)], new Map([[1, 900], [3, 200], [9, 5000]]));
    expect(totals).toEqual({ words: 1100, targets: 1500, percent: 73 });
    expect(totalsTitle(totals)).toBe('73% of total target (1100 / 1500 words)');
  });

  it('sorts pills by count, then name, in rows of characters, places and things', () => {
    const pill = (entityId: number, name: string, count: number): EntityPill => ({ entityId, name, color: '#000000', count });
    const types = new Map([
      [1, 'character'],
      [2, 'character'],
      [3, 'place'],
      [4, 'other'],
      [5, 'character']
    ]);
    const rows = pillRows([pill(1, 'Mara', 2), pill(3, 'Harbour', 1), pill(4, 'Fog', 9), pill(2, 'Ash', 2), pill(5, 'Zed', 7)], types);
    expect(rows.map((r) => [r.label, r.icon, r.pills.map((p) => p.name)])).toEqual([
      ['Characters', 'bi-person', ['Zed', 'Ash', 'Mara']],
      ['Places', 'bi-geo-alt', ['Harbour']]
    ]);
    expect(['#2d6a5e', '', 'red', '#abc'].map(pillColor)).toEqual(['#2d6a5e', '#666', '#666', '#666']);
    expect([mentionTooltip(1), mentionTooltip(3)]).toEqual(['1 mention click to focus', '3 mentions click to focus']);
  });
});

describe('outline page', () => {
  let host: FakeHost;
  let chapters: Record<string, unknown>[];
  let mounted: ReturnType<typeof mount> | null = null;

  const chapter = (id: number, title: string, extra: Record<string, unknown> = {}) => ({
    id,
    title,
    content: [],
    sort_order: id,
    deleted: false,
    subtitle: '',
    chapter_image_id: null,
    status: 'Outline',
    synopsis: '',
    word_count_target: null,
    exclude_from_numbering: false,
    use_title_as_number: false,
    ...extra
  });

  beforeEach(() => {
    chapters = [
      chapter(1, 'Arrival', { subtitle: 'Dawn', chapter_image_id: 7, use_title_as_number: true, word_count_target: 1000 }),
      chapter(2, 'The Harbour'),
      chapter(3, 'Storm')
    ];
    host = new FakeHost().install();
    host
      .on('get_chapters_meta', () => chapters)
      .on('get_all_chapter_word_counts', () => [
        [1, 500],
        [2, 120]
      ])
      .on('get_project_setting', () => 'Needs research#6b46c1')
      .on('get_entities', () => [])
      .on('scan_all_chapters', () => [])
      .on('update_chapter_outline', () => null)
      .on('update_chapter_metadata', () => null)
      .on('set_project_setting', () => null)
      .on('reorder_chapters', (a) => {
        chapters = (a.ids as number[]).map((id) => chapters.find((c) => c.id === id)!);
        return null;
      });
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function render(): Promise<HTMLElement> {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(OutlinePage, { target, props: {} });
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelectorAll('.outline-card').length).toBeGreaterThan(0);
    });
    return target;
  }

  const titles = (t: HTMLElement) => [...t.querySelectorAll('.outline-card .title')].map((e) => e.textContent);
  const cards = (t: HTMLElement) => [...t.querySelectorAll<HTMLElement>('.outline-card')];

  it('shows the cards, totals and progress, and no pills where the story bible has no entities', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const target = await render();
    expect(target.querySelector('h1')?.textContent).toBe('Chapter Outline');
    expect(titles(target)).toEqual(['Arrival', 'The Harbour', 'Storm']);
    expect(cards(target)[0].querySelector('.words')?.textContent).toBe('500 / 1,000 words');
    expect(cards(target)[1].querySelector('.words')?.textContent).toBe('120 / - words');
    expect(cards(target)[0].querySelector('.bar')?.getAttribute('title')).toBe('50% of target');
    expect(cards(target)[1].querySelector('.bar')).toBeNull();
    expect(target.querySelector('.totals .bar')?.getAttribute('title')).toBe('62% of total target (620 / 1000 words)');
    expect(target.querySelector('.chip')?.textContent).toContain('Needs research');
    expect(target.querySelector('.mentions')).toBeNull();
    expect(errors).not.toHaveBeenCalled();
  });

  it('shows the entities each chapter mentions; a click on a pill focuses that entity everywhere', async () => {
    host
      .on('get_entities', () => [
        { id: 10, entity_type: 'character' },
        { id: 11, entity_type: 'character' },
        { id: 12, entity_type: 'place' },
        { id: 13, entity_type: 'other' }
      ])
      .on('scan_all_chapters', () => [
        {
          chapter_id: 1,
          entity_counts: [
            { entity_id: 12, entity_name: 'Harbour Town', color: '#0a7', count: 2 },
            { entity_id: 10, entity_name: 'Mara', color: '#c33', count: 1 },
            { entity_id: 11, entity_name: 'Ash', color: '#33c', count: 1 },
            { entity_id: 13, entity_name: 'The Tide', color: '#999', count: 9 }
          ],
          total: 13
        },
        { chapter_id: 2, entity_counts: [{ entity_id: 10, entity_name: 'Mara', color: '#c33', count: 4 }], total: 4 }
      ]);
    const target = await render();
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.mentions')).not.toBeNull();
    });
    const rows = (card: HTMLElement) =>
      [...card.querySelectorAll('.pill-row')].map((row) => [
        row.querySelector('.pill-label')?.textContent,
        ...[...row.querySelectorAll<HTMLElement>('.pill')].map((p) => `${p.textContent?.replace(/\s+/g, ' ').trim()} (${p.title})`)
      ]);
    // Others are not shown; each row by count, then name.
    expect(rows(cards(target)[0])).toEqual([
      ['Characters', 'Ash 1 (1 mention click to focus)', 'Mara 1 (1 mention click to focus)'],
      ['Places', 'Harbour Town 2 (2 mentions click to focus)']
    ]);
    expect(rows(cards(target)[2])).toEqual([]);
    const state = () =>
      [...target.querySelectorAll<HTMLElement>('.pill')].map((p) => `${p.textContent?.trim().split(/\s/)[0]}:${p.classList.contains('focused') ? 'focused' : p.classList.contains('dimmed') ? 'dimmed' : '-'}`);
    [...target.querySelectorAll<HTMLButtonElement>('.pill')].find((p) => p.textContent?.includes('Mara'))!.click();
    flushSync();
    expect(state()).toEqual(['Ash:dimmed', 'Mara:focused', 'Harbour:dimmed', 'Mara:focused']);
    target.querySelectorAll<HTMLButtonElement>('.pill')[3].click();
    flushSync();
    expect(state()).toEqual(['Ash:-', 'Mara:-', 'Harbour:-', 'Mara:-']);
  });

  it('saves each chapter once, 400 ms after its last change, with its status, synopsis and target', async () => {
    const target = await render();
    vi.useFakeTimers();
    const [first, second] = cards(target);
    const synopsis = first.querySelector<HTMLTextAreaElement>('.synopsis')!;
    synopsis.value = 'She lands.';
    synopsis.dispatchEvent(new Event('input', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(300);
    const targetField = second.querySelector<HTMLInputElement>('.target input')!;
    targetField.value = '1.5';
    targetField.dispatchEvent(new Event('input', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(99);
    expect(host.callsOf('update_chapter_outline')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf('update_chapter_outline')).toEqual([{ id: 1, status: 'Outline', synopsis: 'She lands.', wordCountTarget: 1000 }]);
    await vi.advanceTimersByTimeAsync(300);
    expect(host.callsOf('update_chapter_outline')).toEqual([
      { id: 1, status: 'Outline', synopsis: 'She lands.', wordCountTarget: 1000 },
      { id: 2, status: 'Outline', synopsis: '', wordCountTarget: 1 }
    ]);
    // Leaving the target field saves at once.
    const third = cards(target)[2].querySelector<HTMLInputElement>('.target input')!;
    third.value = '';
    third.dispatchEvent(new Event('input', { bubbles: true }));
    third.dispatchEvent(new Event('blur'));
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf('update_chapter_outline').at(-1)).toEqual({ id: 3, status: 'Outline', synopsis: '', wordCountTarget: null });
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.callsOf('update_chapter_outline')).toHaveLength(3);
  });

  it('moves a card and sends the whole new order', async () => {
    const target = await render();
    cards(target)[0].querySelector<HTMLButtonElement>('[aria-label="Move down"]')!.click();
    await vi.waitFor(() => expect(host.callsOf('reorder_chapters')).toEqual([{ ids: [2, 1, 3] }]));
    flushSync();
    expect(titles(target)).toEqual(['The Harbour', 'Arrival', 'Storm']);
    expect(cards(target)[0].querySelector<HTMLButtonElement>('[aria-label="Move up"]')!.disabled).toBe(true);
    expect(cards(target)[2].querySelector<HTMLButtonElement>('[aria-label="Move down"]')!.disabled).toBe(true);
  });

  it('a failed move is told and the stored order shown again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const target = await render();
    host.fail('reorder_chapters', 'database is locked');
    cards(target)[0].querySelector<HTMLButtonElement>('[aria-label="Move down"]')!.click();
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Could not save the new chapter order: database is locked' })
    );
    await vi.waitFor(() => {
      flushSync();
      expect(titles(target)).toEqual(['Arrival', 'The Harbour', 'Storm']);
    });
  });

  it('renaming keeps the subtitle, the image and the numbering flags', async () => {
    const target = await render();
    cards(target)[0].querySelector<HTMLButtonElement>('.title')!.click();
    await vi.waitFor(() => expect(target.querySelector('.title-field')).not.toBeNull());
    const field = target.querySelector<HTMLInputElement>('.title-field')!;
    field.value = '  Landfall ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await vi.waitFor(() =>
      expect(host.callsOf('update_chapter_metadata')).toEqual([
        { id: 1, title: 'Landfall', subtitle: 'Dawn', chapterImageId: 7, excludeFromNumbering: false, useTitleAsNumber: true }
      ])
    );
    flushSync();
    expect(titles(target)[0]).toBe('Landfall');
  });

  it('adds a custom status, refusing a built-in name with its message', async () => {
    const target = await render();
    [...target.querySelectorAll('button')].find((b) => b.textContent?.includes('Add custom status'))!.click();
    await vi.waitFor(() => expect(target.querySelector('.name-field')).not.toBeNull());
    const name = target.querySelector<HTMLInputElement>('.name-field')!;
    const add = () => [...target.querySelectorAll('button')].find((b) => b.textContent === 'Add')!;
    // A blank name cannot be added with the button; Enter says why.
    expect(add().disabled).toBe(true);
    name.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    flushSync();
    expect(target.querySelector('.form-error')?.textContent).toBe('Name is required.');
    name.value = 'Draft 2';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    // The digit is dropped as it is typed; what is left is a built-in name.
    expect(name.value).toBe('Draft ');
    add().click();
    flushSync();
    expect(target.querySelector('.form-error')?.textContent).toBe('That matches a built-in status.');
    expect(host.callsOf('set_project_setting')).toEqual([]);
    name.value = 'With editor';
    name.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    add().click();
    await vi.waitFor(() =>
      expect(host.callsOf('set_project_setting')).toEqual([
        { key: 'custom_chapter_statuses', value: 'Needs research#6b46c1;With editor#6b46c1' }
      ])
    );
  });

  it('a failed status write is told and the library shown as stored', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const target = await render();
    host.fail('set_project_setting', 'attempt to write a readonly database');
    target.querySelector<HTMLButtonElement>('.chip .remove')!.click();
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({
        type: 'error',
        message: 'Could not save your custom statuses: attempt to write a readonly database'
      })
    );
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.chip')?.textContent).toContain('Needs research');
    });
  });

  const menuEntries = (card: HTMLElement) =>
    [...card.querySelectorAll<HTMLButtonElement>('[role="menu"] .menu-item')].map((b) => [b.textContent?.trim(), b.title]);
  const openMenu = (card: HTMLElement) => {
    card.querySelector<HTMLButtonElement>('.status-pill')!.click();
    flushSync();
  };

  it('the status menu offers the built-ins, the custom statuses and a status whose tag was removed', async () => {
    chapters[1].status = 'Lost tag';
    const target = await render();
    vi.useFakeTimers();
    const card = () => cards(target)[1];
    expect(card().querySelector('.status-pill')?.textContent?.trim()).toBe('Lost tag');
    openMenu(card());
    expect(menuEntries(card())).toEqual([
      ['Outline', ''],
      ['Draft', ''],
      ['Revised', ''],
      ['Final', ''],
      ['Needs research', ''],
      ['Lost tag', 'Orphan custom status its tag has been removed from the library']
    ]);
    [...card().querySelectorAll<HTMLButtonElement>('[role="menu"] .menu-item')].find((b) => b.textContent?.trim() === 'Needs research')!.click();
    flushSync();
    expect(card().querySelector('[role="menu"]')).toBeNull();
    // A custom status gives the card its colour; the orphan entry is gone.
    expect(card().style.getPropertyValue('--status-color')).toBe('#6b46c1');
    openMenu(card());
    expect(menuEntries(card()).map(([name]) => name)).toEqual(['Outline', 'Draft', 'Revised', 'Final', 'Needs research']);
    // A click elsewhere closes the menu.
    document.body.click();
    flushSync();
    expect(card().querySelector('[role="menu"]')).toBeNull();
    await vi.advanceTimersByTimeAsync(OUTLINE_SAVE_DELAY_MS);
    expect(host.callsOf('update_chapter_outline')).toEqual([{ id: 2, status: 'Needs research', synopsis: '', wordCountTarget: null }]);
  });

  it('a failed status save is told and the card shows the stored status again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const target = await render();
    host.fail('update_chapter_outline', 'attempt to write a readonly database');
    openMenu(cards(target)[0]);
    [...cards(target)[0].querySelectorAll<HTMLButtonElement>('[role="menu"] .menu-item')].find((b) => b.textContent?.trim() === 'Final')!.click();
    flushSync();
    expect(cards(target)[0].querySelector('.status-pill')?.textContent?.trim()).toBe('Final');
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Could not save “Arrival”: attempt to write a readonly database' })
    );
    await vi.waitFor(() => {
      flushSync();
      expect(cards(target)[0].querySelector('.status-pill')?.textContent?.trim()).toBe('Outline');
    });
  });

  it('loads again when the active book changes', async () => {
    const target = await render();
    chapters = [chapter(9, 'Another Book, Chapter 1')];
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    await vi.waitFor(() => {
      flushSync();
      expect(titles(target)).toEqual(['Another Book, Chapter 1']);
    });
  });
});
