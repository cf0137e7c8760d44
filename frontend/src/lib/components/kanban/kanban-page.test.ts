// @vitest-environment happy-dom
// The kanban page against a recording host: the board it opens on, the
// newest load winning after a book switch, failed writes told and the stored
// state shown again, and the inputs that must send nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED } from '$lib/windows';
import KanbanBoardPage from './KanbanBoardPage.svelte';

type Row = Record<string, unknown>;

describe('kanban page', () => {
  let host: FakeHost;
  let settings: Map<string, string>;
  let columns: Row[];
  let cards: Row[];
  let mounted: ReturnType<typeof mount> | null = null;

  const card = (id: number, column_id: number, description: string, status = ''): Row => ({
    id,
    column_id,
    title: '',
    description,
    sort_order: 0,
    created_at: '2026-01-02 10:00:00',
    status
  });

  beforeEach(() => {
    settings = new Map([['kanban_board', 'freeform']]);
    columns = [
      { id: 1, title: 'Ideas', sort_order: 0, created_at: '' },
      { id: 2, title: 'Drafting', sort_order: 1, created_at: '' }
    ];
    cards = [card(10, 1, 'x'.repeat(100), 'Done'), card(11, 1, ''), card(12, 2, 'Beta note', 'Gone')];
    host = new FakeHost().install();
    host.files.set('settings.json', JSON.stringify({ kanbanTruncateCards: true }));
    host
      .on('get_project_setting', (a) => settings.get(a.key as string) ?? null)
      .on('set_project_setting', (a) => {
        settings.set(a.key as string, a.value as string);
        return null;
      })
      .on('get_kanban_columns', () => columns)
      .on('get_all_kanban_cards', () => cards)
      .on('update_kanban_card_status', () => null)
      .on('update_kanban_column', () => null);
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function render(focusEntity: string | null = null): Promise<HTMLElement> {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(KanbanBoardPage, { target, props: { focusEntity } });
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.board')).not.toBeNull();
    });
    return target;
  }

  const columnTitles = (t: HTMLElement) => [...t.querySelectorAll('.column-title')].map((e) => e.textContent);
  const cardTexts = (t: HTMLElement) => [...t.querySelectorAll('.card .text')].map((e) => e.textContent);
  const writes = () => host.calls.filter((c) => !c.command.startsWith('get_') && !c.command.startsWith('plugin:') && c.command !== 'ensure_app_data_dir' && c.command !== 'set_project_setting');

  it('opens on the board named by the older key, with truncated cards and their statuses', async () => {
    settings.set('custom_kanban_statuses', 'Beta#00ff00;broken');
    const target = await render();
    expect(target.querySelector('[role="tab"][aria-selected="true"]')?.textContent?.trim()).toBe('Freeform');
    expect(columnTitles(target)).toEqual(['Ideas', 'Drafting']);
    expect(cardTexts(target)).toEqual(['x'.repeat(80) + '...', '(empty)', 'Beta note']);
    const pills = [...target.querySelectorAll('.status-pill')].map((p) => p.textContent?.trim());
    expect(pills).toEqual(['Done', 'Status', 'Gone']);
    // Only the valid custom status is listed.
    expect([...target.querySelectorAll('.chip')].map((c) => c.textContent?.replace('×', '').trim())).toEqual(['Beta']);
    // The view state is written with the board that was opened.
    expect(JSON.parse(settings.get('kanban_view_state')!).board).toBe('freeform');
  });

  it('garbage view state opens the Chapters board; a bad focus parameter changes nothing', async () => {
    settings.set('kanban_view_state', '{"board": 12, "scroll": "x"}');
    host.on('get_chapters_meta', () => [{ id: 5, title: 'One', subtitle: 'Sub' }]).on('get_all_chapter_planning_notes', () => []);
    const target = await render('-1');
    expect(target.querySelector('[role="tab"][aria-selected="true"]')?.textContent?.trim()).toBe('Chapters');
    expect(columnTitles(target)).toEqual(['One']);
    expect(target.querySelector('.column-subtitle')?.textContent).toBe('Sub');
  });

  it('after a book switch only the newest load is shown', async () => {
    settings.set('kanban_board', 'chapters');
    let book = 1;
    let releaseSlow!: () => void;
    const slow = new Promise<void>((r) => (releaseSlow = r));
    let calls = 0;
    host
      .on('get_chapters_meta', async () => {
        calls++;
        const mine = book;
        // The second load of the first book is slow.
        if (calls === 2) await slow;
        return mine === 1 ? [{ id: 1, title: 'Old book chapter' }] : [{ id: 7, title: 'New book chapter' }];
      })
      .on('get_all_chapter_planning_notes', () => []);
    const target = await render();
    expect(columnTitles(target)).toEqual(['Old book chapter']);
    // A reload that will be slow, then the switch to the other book.
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    await vi.waitFor(() => expect(calls).toBe(2));
    book = 2;
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    await vi.waitFor(() => {
      flushSync();
      expect(columnTitles(target)).toEqual(['New book chapter']);
    });
    releaseSlow();
    await new Promise((r) => setTimeout(r, 20));
    flushSync();
    expect(columnTitles(target)).toEqual(['New book chapter']);
  });

  it('a failed status save is told and the stored status shown again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('update_kanban_card_status', 'database is locked');
    const target = await render();
    target.querySelectorAll<HTMLButtonElement>('.status-pill')[1].click();
    flushSync();
    const entry = [...document.querySelectorAll<HTMLButtonElement>('.status-menu .entry')].find((e) => e.textContent?.trim() === 'Attention Required')!;
    entry.click();
    await vi.waitFor(() =>
      expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Could not save the status: database is locked' })
    );
    await vi.waitFor(() => {
      flushSync();
      expect([...target.querySelectorAll('.status-pill')].map((p) => p.textContent?.trim())).toEqual(['Done', 'Status', 'Gone']);
    });
    expect(host.callsOf('update_kanban_card_status')).toEqual([{ id: 11, status: 'Attention Required' }]);
  });

  it('lists a removed custom status as the orphan entry of its card menu', async () => {
    const target = await render();
    target.querySelectorAll<HTMLButtonElement>('.status-pill')[2].click();
    flushSync();
    const orphan = document.querySelector<HTMLButtonElement>('.status-menu .entry.orphan');
    expect(orphan?.textContent?.trim()).toBe('Gone');
    expect(orphan?.title).toBe('Orphan custom status — its tag has been removed from the library');
    // A second click on the same pill closes the menu.
    target.querySelectorAll<HTMLButtonElement>('.status-pill')[2].click();
    flushSync();
    expect(document.querySelector('.status-menu')).toBeNull();
  });

  it('renaming to blanks and Escape without a dialog send nothing', async () => {
    const target = await render();
    target.querySelector<HTMLButtonElement>('[title="Rename"]')!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.rename-field')).not.toBeNull();
    });
    const field = target.querySelector<HTMLInputElement>('.rename-field')!;
    field.value = '   ';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    flushSync();
    expect(columnTitles(target)).toEqual(['Ideas', 'Drafting']);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await new Promise((r) => setTimeout(r, 20));
    expect(writes()).toEqual([]);
  });

  it('a card save that fails keeps the dialog open with its text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('update_kanban_card', 'disk I/O error');
    const target = await render();
    target.querySelector<HTMLElement>('.card-slot[data-card-id="12"] .card')!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(document.querySelector('.card-text')).not.toBeNull();
    });
    const area = document.querySelector<HTMLTextAreaElement>('.card-text')!;
    expect(area.value).toBe('Beta note');
    area.value = 'Beta note, rewritten';
    area.dispatchEvent(new Event('input', { bubbles: true }));
    [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] footer button')].find((b) => b.textContent?.trim() === 'Done')!.click();
    await vi.waitFor(() => expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message: 'Could not save the card: disk I/O error' }));
    await new Promise((r) => setTimeout(r, 20));
    flushSync();
    expect(host.callsOf('update_kanban_card')).toEqual([{ id: 12, title: '', description: 'Beta note, rewritten' }]);
    expect(document.querySelector<HTMLTextAreaElement>('.card-text')?.value).toBe('Beta note, rewritten');
  });
});
