// @vitest-environment happy-dom
// The palette views in a simulated document: the modal's closing rules and
// its copy hint, the manager's read-only built-in palette, and stored texts
// shown as text, never as markup.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { FakeHost } from '$lib/testing/fake-host';
import { reactive } from '$lib/testing/reactive.svelte';
import { current_toasts } from '$lib/toast';
import PaletteManager from './PaletteManager.svelte';
import PaletteModal from './PaletteModal.svelte';
import PalettesPage from './PalettesPage.svelte';

const builtIn = { id: 1, name: "The Writer's Palette", description: null, is_system: true, is_active: true, sort_order: 0, group_count: 1, entry_count: 1, created_at: '' };
const mine = { ...builtIn, id: 2, name: 'Mine', is_system: false };
const group = (id: number, palette_id: number, name: string) => ({ id, palette_id, name, description: null, sort_order: 0, entry_count: 1 });
const detailOf = (id: number, palette_id: number, word: string) => ({
  group: group(id, palette_id, 'Rain'),
  sections: [{ id: 30, group_id: id, name: 'Sound', sort_order: 0 }],
  entries: [{ id: 40, group_id: id, section_id: 30, word, sort_order: 0 }]
});

let host: FakeHost;
let mounted: ReturnType<typeof mount> | null = null;
let target: HTMLElement;

beforeEach(() => {
  host = new FakeHost().install();
  host
    .on('get_palettes', () => [builtIn, mine])
    .on('get_word_groups', (a) => [group(a.paletteId === 1 ? 10 : 20, a.paletteId as number, 'Rain')])
    .on('get_word_group', (a) => detailOf(a.id as number, a.id === 10 ? 1 : 2, '<b>x</b>'))
    .on('get_active_groups', () => [group(10, 1, 'Rain')])
    .on('search_word_groups', () => [])
    .on('search_palette_entries', () => []);
  target = document.createElement('div');
  document.body.appendChild(target);
});

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(selector: string) => target.querySelector<T>(selector);
const $$ = (selector: string) => [...target.querySelectorAll<HTMLElement>(selector)];
const click = (el: Element | null) => {
  (el as HTMLElement).click();
  flushSync();
};
const until = (check: () => void) =>
  vi.waitFor(() => {
    flushSync();
    check();
  });

describe('the palette modal', () => {
  async function openModal() {
    const onclose = vi.fn();
    const props = reactive({ show: true, onclose });
    mounted = mount(PaletteModal as never, { target, props });
    await until(() => expect($('input.search')).not.toBeNull());
    return { onclose, props };
  }

  it('Escape and × close it; a click on the backdrop does not', async () => {
    const { onclose } = await openModal();
    click($('.palette-backdrop'));
    expect(onclose).not.toHaveBeenCalled();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(onclose).toHaveBeenCalledTimes(1);
    click($('button.close'));
    expect(onclose).toHaveBeenCalledTimes(2);
  });

  it('reads the groups afresh and forgets the query at every opening; closing gives the focus back', async () => {
    const editor = document.createElement('textarea');
    document.body.appendChild(editor);
    editor.focus();
    const { props } = await openModal();
    await until(() => expect(document.activeElement).toBe($('input.search')));
    const field = $<HTMLInputElement>('input.search')!;
    field.value = 'zzq';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    await until(() => expect($('.no-results')?.textContent).toBe('No results for "zzq"'));
    props.show = false;
    flushSync();
    expect($('.palette-card')).toBeNull();
    expect(document.activeElement).toBe(editor);
    props.show = true;
    await until(() => expect($<HTMLInputElement>('input.search')?.value).toBe(''));
    expect(host.callsOf('get_active_groups')).toHaveLength(2);
    expect($$('.group-button').map((b) => b.querySelector('.group-name')!.textContent)).toEqual(['Rain']);
  });

  it('releasing the mouse over a selection copies all of it and shows its first 60 characters for 2.5 s', async () => {
    await openModal();
    const written: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async (t: string) => void written.push(t)) }, configurable: true });
    const text = 'a'.repeat(59) + 'b' + 'c'.repeat(20);
    let selected = `  ${text}\n`;
    vi.spyOn(window, 'getSelection').mockImplementation(() => ({ toString: () => selected }) as Selection);
    vi.useFakeTimers();
    const hint = () => $('.hint')!.textContent;
    const release = async () => {
      $('.browser-body')!.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
    };

    await release();
    expect(written).toEqual([text]);
    expect(hint()).toBe(`Copied "${'a'.repeat(59)}b…" to clipboard`);
    await vi.advanceTimersByTimeAsync(2000);
    // A new copy starts the 2.5 s again.
    selected = 'hiss';
    await release();
    await vi.advanceTimersByTimeAsync(2000);
    flushSync();
    expect(hint()).toBe('Copied "hiss" to clipboard');
    await vi.advanceTimersByTimeAsync(500);
    flushSync();
    expect(hint()).toBe('Highlight any text to copy it to your clipboard');

    // A blank selection copies nothing.
    selected = ' \n ';
    await release();
    expect(written).toEqual([text, 'hiss']);
  });

  it('a refused clipboard write is logged and the hint stays', async () => {
    await openModal();
    const refusal = new Error('denied');
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async () => Promise.reject(refusal)) }, configurable: true });
    vi.spyOn(window, 'getSelection').mockImplementation(() => ({ toString: () => 'hiss' }) as Selection);
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    $('.browser-body')!.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    await until(() => expect(logged).toHaveBeenCalledWith('[palette] clipboard copy failed:', refusal));
    expect($('.hint')!.textContent).toBe('Highlight any text to copy it to your clipboard');
  });
});

describe('the palette manager', () => {
  async function openManager() {
    mounted = mount(PaletteManager as never, { target, props: {} });
    await until(() => expect($$('.chip')).toHaveLength(2));
  }

  it('the built-in chip has on/off, lock and copy but no delete, and its groups show no editing controls', async () => {
    await openManager();
    const titles = (chip: HTMLElement) => [...chip.querySelectorAll('[title]')].map((b) => b.getAttribute('title'));
    expect(titles($('[data-palette="1"]')!)).toEqual(['Active — click to disable', 'System default — read only', 'Copy palette']);
    expect(titles($('[data-palette="2"]')!)).toEqual(['Active — click to disable', 'Copy palette', 'Delete palette']);
    click($('[data-palette="1"] .chip-name'));
    await until(() => expect($$('.group-item')).toHaveLength(1));
    expect($('.group-detail')!.textContent).toContain('Select a group to view its words.');
    expect($('.add-group')).toBeNull();
    click($('.group-item'));
    await until(() => expect($('.group-header h2')?.textContent).toBe('Rain'));
    expect($$('.group-detail button, .group-detail textarea, .group-detail select, .group-detail input')).toEqual([]);
    expect($('.word')!.textContent).toBe('<b>x</b>');
  });

  it('a user palette\'s group shows its tools, and a stored phrase with markup shows literally', async () => {
    await openManager();
    click($('[data-palette="2"] .chip-name'));
    await until(() => expect($$('.group-item')).toHaveLength(1));
    expect($('.group-detail')!.textContent).toContain('Select a group to edit, or create a new one.');
    click($('.group-item'));
    await until(() => expect($('.word')).not.toBeNull());
    expect($('.word')!.textContent).toBe('<b>x</b>');
    expect($('.word b')).toBeNull();
    const tips = $$('.group-detail [title]').map((b) => b.getAttribute('title'));
    expect(tips).toEqual(['Rename group', 'Delete group', 'Rename section', 'Delete section', 'Edit word', 'Delete word']);
    expect($('.add-group')!.textContent).toBe('+ Add Group');
  });

  it('a refused create_word_group shows its text in an error toast and keeps "Rain" in the field', async () => {
    host.fail('create_word_group', 'Palette not found');
    await openManager();
    click($('[data-palette="2"] .chip-name'));
    await until(() => expect($('.add-group')).not.toBeNull());
    click($('.add-group'));
    const field = $<HTMLInputElement>('.new-group input')!;
    field.value = 'Rain';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    $('.new-group')!.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
    await until(() => expect(host.callsOf('create_word_group')).toEqual([{ paletteId: 2, name: 'Rain', description: null }]));
    await until(() => expect(current_toasts().some((t) => t.type === 'error' && t.message === 'Palette not found')).toBe(true));
    expect($<HTMLInputElement>('.new-group input')!.value).toBe('Rain');
  });
});

describe('the palettes page', () => {
  it('a refused first read shows the error with Retry, and Retry loads the list', async () => {
    host.fail('get_active_groups', 'poisoned lock: another task failed inside');
    mounted = mount(PalettesPage as never, { target, props: {} });
    await until(() => expect($('.load-error p')?.textContent).toBe('poisoned lock: another task failed inside'));
    host.on('get_active_groups', () => [group(10, 1, 'Rain')]);
    click($('.load-error button'));
    await until(() => expect($('h1')?.textContent).toBe('Word Palettes'));
    expect($('.group-button .group-count')!.textContent).toBe('1 words');
  });
});
