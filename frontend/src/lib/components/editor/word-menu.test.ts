// @vitest-environment happy-dom
// The editor's word dialog and context menu in a simulated document: the
// looked-up word and its note, the filter and the cap of 50, failures, the
// writer's words shown as text, and a failed action keeping the menu open.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { FakeHost, Refusal } from '$lib/testing/fake-host';
import WordDialog from './WordDialog.svelte';
import ContextMenu from './ContextMenu.svelte';
import { MENU_DIVIDER } from '$lib/editor/types';

let host: FakeHost;
let mounted: ReturnType<typeof mount> | null = null;
let target: HTMLElement;

beforeEach(() => {
  host = new FakeHost().install();
  target = document.createElement('div');
  document.body.appendChild(target);
});

afterEach(() => {
  if (mounted) unmount(mounted);
  mounted = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const $ = <T extends Element = HTMLElement>(selector: string) => target.querySelector<T>(selector);
const texts = (selector: string) => [...target.querySelectorAll<HTMLElement>(selector)].map((e) => e.textContent?.trim());
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const until = (check: () => void) =>
  vi.waitFor(() => {
    flushSync();
    check();
  });

function dialog(props: Partial<{ word: string; misspelled: boolean; suggestions: string[]; context: string; onadd: () => Promise<boolean> }>) {
  const handlers = { onreplace: vi.fn(), onclose: vi.fn(), onadd: props.onadd ?? vi.fn(async () => true) };
  mounted = mount(WordDialog as never, {
    target,
    props: { word: 'bank', misspelled: false, suggestions: [], context: '', ...props, ...handlers }
  });
  flushSync();
  return handlers;
}

describe('the word dialog', () => {
  it('looks up the first suggestion of a misspelled word, without context, and names it', async () => {
    host.on('get_synonyms', () => ({ synonyms: ['got', 'acquired'], found: true, reranked: false }));
    dialog({ word: 'recieved', misspelled: true, suggestions: ['received', 'relieved'], context: 'It was recieved.' });
    expect($('.muted')?.textContent).toBe('Loading synonyms...');
    await until(() => expect(texts('.synonym')).toEqual(['got', 'acquired']));
    expect(host.callsOf('get_synonyms')).toEqual([{ word: 'received', context: null }]);
    expect(texts('.suggestion')).toEqual(['received', 'relieved']);
    expect($('.note')?.textContent).toBe('for "received"');
    expect($('.spelling')?.textContent).toContain('Did you mean:');
    expect($('.badge')).toBeNull();
  });

  it('sends the sentence for the word itself, shows the sense badge, and replaces with the choice', async () => {
    host.on('get_synonyms', () => ({ synonyms: ['depository financial institution', 'banking company'], found: true, reranked: true }));
    const { onreplace } = dialog({ context: 'I deposited money at the bank.' });
    await until(() => expect($('.badge')?.textContent).toBe('matched to sense'));
    expect(host.callsOf('get_synonyms')).toEqual([{ word: 'bank', context: 'I deposited money at the bank.' }]);
    expect($('.spelling')).toBeNull();
    expect($('.synonym')?.getAttribute('title')).toBe('Replace with depository financial institution');
    $('.synonym')!.click();
    expect(onreplace).toHaveBeenCalledWith('depository financial institution');
  });

  it('shows 50 synonyms, then all that pass the filter', async () => {
    host.on('get_synonyms', () => ({ synonyms: Array.from({ length: 70 }, (_, i) => `w${i}`), found: true, reranked: false }));
    dialog({});
    await until(() => expect(texts('.synonym')).toHaveLength(50));
    expect($('.show-all')?.textContent?.trim()).toBe('Show all 70');
    $('.show-all')!.click();
    flushSync();
    expect(texts('.synonym')).toHaveLength(70);
    const filter = $<HTMLInputElement>('input.filter')!;
    expect(filter.placeholder).toBe('Filter synonyms...');
    filter.value = 'W6';
    filter.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(texts('.synonym')).toEqual(['w6', ...Array.from({ length: 10 }, (_, i) => `w${60 + i}`)]);
  });

  it.each([
    ['a failed lookup', () => {
      throw new Refusal('no index');
    }],
    ['nothing found', () => ({ synonyms: [], found: false, reranked: false })]
  ])('says so after %s, and shows markup as text', async (_, reply) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.on('get_synonyms', reply);
    dialog({ word: '<b>zq</b>', misspelled: true, suggestions: [] });
    await until(() => expect($('.synonyms .muted')?.textContent).toBe('No synonyms found for "<b>zq</b>".'));
    expect(target.querySelector('b')).toBeNull();
    expect($('.spelling')?.textContent).toContain('No spelling suggestions found.');
    expect($('.add')?.textContent?.trim()).toBe('Add "<b>zq</b>" to dictionary');
    expect(errors.mock.calls.some((c) => c[0] === 'Synonym lookup failed:')).toBe(_ === 'a failed lookup');
  });

  it('stays open when adding to the dictionary fails, and closes after a success', async () => {
    host.on('get_synonyms', () => ({ synonyms: [], found: false, reranked: false }));
    let ok = false;
    const onadd = vi.fn(async () => ok);
    const { onclose } = dialog({ word: 'Kethra', misspelled: true, suggestions: ['Kestrel'], onadd });
    $('.add')!.click();
    await until(() => expect(onadd).toHaveBeenCalledTimes(1));
    await settled();
    expect(onclose).not.toHaveBeenCalled();
    ok = true;
    $('.add')!.click();
    await until(() => expect(onclose).toHaveBeenCalledTimes(1));
  });
});

describe('the context menu', () => {
  it('keeps open after a failed action, closes after a done one, and Escape dismisses it', async () => {
    const onclose = vi.fn();
    let result = false;
    mounted = mount(ContextMenu as never, {
      target,
      props: {
        x: 10,
        y: 10,
        items: [{ label: 'Add to dictionary', icon: 'x', run: async () => result }, MENU_DIVIDER, { label: 'Other', icon: 'y', run: () => {} }],
        onclose
      }
    });
    flushSync();
    expect(texts('[role="menuitem"]')).toEqual(['Add to dictionary', 'Other']);
    expect(target.querySelectorAll('hr')).toHaveLength(1);
    const first = target.querySelector<HTMLElement>('[role="menuitem"]')!;
    first.click();
    await settled();
    expect(onclose).not.toHaveBeenCalled();
    result = true;
    first.click();
    await until(() => expect(onclose).toHaveBeenCalledWith(false));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(onclose).toHaveBeenLastCalledWith(true);
    $('.menu-backdrop')!.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    expect(onclose).toHaveBeenCalledTimes(3);
  });
});
