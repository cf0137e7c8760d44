// @vitest-environment happy-dom
// The Time Flow page against a recording host: cards in reading order or in
// the saved order, a drop enabling "Save Order" and the entries it stores, a
// failed save keeping the button and telling the writer, a reload on a book
// change, and the empty page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED } from '$lib/windows';
import { buildCards } from '$lib/story-bible/timeflow';
import TimeFlowPage from './TimeFlowPage.svelte';

describe('time flow page', () => {
  let host: FakeHost;
  let order: { id: number; chapter_id: number; section_index: number; label: string; story_order: number }[];
  let chapters: unknown[];
  let mounted: ReturnType<typeof mount> | null = null;

  beforeEach(() => {
    order = [];
    chapters = [
      {
        chapter_id: 1,
        chapter_title: 'Arrival',
        sort_order: 1,
        sections: [
          { section_index: 0, label: '', is_flow: true, preview_text: 'She came.', word_count: 2 },
          { section_index: 1, label: 'Years before', is_flow: false, preview_text: 'A child.', word_count: 2 },
          { section_index: 2, label: '', is_flow: true, preview_text: 'Again.', word_count: 1 }
        ]
      },
      { chapter_id: 2, chapter_title: 'Storm', sort_order: 2, sections: [{ section_index: 0, label: '', is_flow: true, preview_text: '', word_count: 0 }] }
    ];
    host = new FakeHost().install();
    host
      .on('get_all_time_sections', () => chapters)
      .on('get_time_section_order', () => order)
      .on('reset_time_section_order', () => {
        order = [];
        return null;
      });
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function render(): Promise<HTMLElement> {
    const target = document.createElement('div');
    document.body.appendChild(target);
    mounted = mount(TimeFlowPage, { target });
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.cards, .muted:not(.subtitle)')?.textContent).not.toContain('Loading');
    });
    return target;
  }

  const labels = (t: HTMLElement) => [...t.querySelectorAll('.card')].map((c) => `${c.querySelector('.chapter')?.textContent}: ${c.querySelector('.label')?.textContent?.trim()}`);
  const saveButton = (t: HTMLElement) => [...t.querySelectorAll('button')].find((b) => b.textContent?.includes('Save Order'))!;

  /** What the drag library reports at a drop: the card records in their new order. */
  function drop(t: HTMLElement, ids: string[]): void {
    const byId = new Map(buildCards(chapters).map((c) => [c.id, c]));
    t.querySelector('.cards')!.dispatchEvent(new CustomEvent('finalize', { detail: { items: ids.map((id) => byId.get(id)), info: {} } }));
    flushSync();
  }

  it('shows the cards in reading order with their labels, and "Save Order" disabled', async () => {
    const t = await render();
    expect(labels(t)).toEqual(['Arrival: Flow (1)', 'Arrival: Years before', 'Arrival: Flow (3)', 'Storm: Flow']);
    expect(t.querySelector('.card.jump .words')?.textContent).toBe('2 words');
    expect(saveButton(t).disabled).toBe(true);
  });

  it('shows a saved order, stores a dropped one, and keeps the button after a failed save', async () => {
    order = [{ id: 1, chapter_id: 2, section_index: 0, label: '', story_order: 0 }];
    const t = await render();
    expect(labels(t)[0]).toBe('Storm: Flow');
    drop(t, ['1-1', '2-0', '1-0', '1-2']);
    expect(saveButton(t).disabled).toBe(false);

    host.on('save_time_section_order', () => {
      throw new Refusal('UNIQUE constraint failed');
    });
    saveButton(t).click();
    await vi.waitFor(() => expect(current_toasts().some((n) => n.message.includes('UNIQUE constraint failed'))).toBe(true));
    flushSync();
    expect(saveButton(t).disabled).toBe(false);
    expect(t.querySelectorAll('.card')).toHaveLength(4);

    host.on('save_time_section_order', () => null);
    saveButton(t).click();
    await vi.waitFor(() => {
      flushSync();
      expect(saveButton(t).disabled).toBe(true);
    });
    const saved = host.calls.filter((c) => c.command === 'save_time_section_order').at(-1)!;
    expect(saved.args.entries).toEqual([
      [1, 1, 'Years before', 0],
      [2, 0, '', 1],
      [1, 0, '', 2],
      [1, 2, '', 3]
    ]);
  });

  it('resets to chapter order, and loads again when the book changes', async () => {
    order = [{ id: 1, chapter_id: 2, section_index: 0, label: '', story_order: 0 }];
    const t = await render();
    [...t.querySelectorAll('button')].find((b) => b.textContent?.includes('Reset to Chapter Order'))!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(labels(t)[0]).toBe('Arrival: Flow (1)');
    });
    chapters = [];
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    await vi.waitFor(() => {
      flushSync();
      expect(t.textContent).toContain('No chapters found. Create some chapters first.');
    });
  });
});
