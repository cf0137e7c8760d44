// @vitest-environment happy-dom
// The Search tab against a recording fake host: the tool picker, what each
// tool sends, how it shows hits and failures, the gap of a relationship
// passage, and a Find & Replace review driven through the page's operations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { reactive } from '$lib/testing/reactive.svelte';
import { parsePanelViewState } from '$lib/editor/view-helpers';
import type { Entity } from '$lib/story-bible/entity-types';
import SearchPanel from './SearchPanel.svelte';

const entity = (id: number, name: string, aliases: string[], color: string): Entity => ({
  id,
  name,
  entity_type: 'character',
  description: '',
  color,
  visible: true,
  aliases,
  subtitle: '',
  age: '',
  primary_photo_id: null,
  sort_order: id,
  created_at: '',
  updated_at: '',
  custom_fields: '{}'
});

// The first mount of a file loads every component; a busy machine needs the time.
describe('search panel', { timeout: 20_000 }, () => {
  let host: FakeHost;
  let mounted: ReturnType<typeof mount> | null = null;
  let target: HTMLElement;
  let tool: string;
  type GoTo = (...args: unknown[]) => void;
  type Replace = (...args: unknown[]) => Promise<boolean>;
  let ongoto: ReturnType<typeof vi.fn<GoTo>>;
  let onreplace: ReturnType<typeof vi.fn<Replace>>;
  type ReplaceAll = (...args: unknown[]) => Promise<boolean[]>;
  let onreplaceall: ReturnType<typeof vi.fn<ReplaceAll>>;

  beforeEach(() => {
    host = new FakeHost().install();
    // The picker's list opens without its slide.
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('reduce'), media: query }));
    ongoto = vi.fn<GoTo>();
    onreplace = vi.fn<Replace>(async () => true);
    onreplaceall = vi.fn<ReplaceAll>(async (_chapter, targets) => (targets as unknown[]).map(() => true));
  });

  afterEach(() => {
    if (mounted) unmount(mounted);
    mounted = null;
    document.body.innerHTML = '';
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  function render(initial: string, entities: Entity[] = []) {
    tool = initial;
    target = document.createElement('div');
    document.body.appendChild(target);
    const props = reactive({
      tool: initial,
      entities,
      ontool: (id: string) => {
        tool = id;
        props.tool = id;
      },
      ongoto: (...a: unknown[]) => ongoto(...a),
      onreplace: (...a: unknown[]) => onreplace(...a),
      onreplaceall: (...a: unknown[]) => onreplaceall(...a)
    });
    mounted = mount(SearchPanel, { target, props });
    flushSync();
    return mounted as unknown as { focusTextSearch: () => Promise<void> };
  }

  const q = <T extends Element = HTMLElement>(sel: string) => target.querySelector<T & HTMLElement>(sel)!;
  const all = (sel: string) => [...target.querySelectorAll<HTMLElement>(sel)];
  const type = (input: HTMLInputElement, value: string) => {
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
  };
  const button = (label: string) => all('button').find((b) => b.textContent?.trim() === label) as HTMLButtonElement;
  const settle = (check: () => void) =>
    vi.waitFor(() => {
      flushSync();
      check();
    });

  it('shows the stored tool and reports a new choice', () => {
    // The page stores the tool as `searchTab` and hands it back after a remount.
    render(parsePanelViewState('{"tab":"search","searchTab":"dialogue"}').searchTab ?? 'text');
    expect(q<HTMLInputElement>('.search-field').placeholder).toBe('Search within dialogue...');
    q('.panel-select-button').click();
    flushSync();
    expect(q('.panel-select-list').getAttribute('aria-label')).toBe('Select search tool');
    expect(all('[role=option]').map((o) => o.textContent?.trim())).toEqual(['Text Search', 'Dialogue Search', 'Relationship Search', 'Find & Replace']);
    all('[role=option]')[3].click();
    flushSync();
    expect(tool).toBe('replace');
    expect(q<HTMLInputElement>('.search-field').placeholder).toBe('Text to find...');
  });

  it('sends nothing for a blank query; sends the query as typed with the mode flags', async () => {
    host.on('text_search', () => ({
      total_matches: 3,
      results: [
        { chapter_id: 2, chapter_title: 'Two', matched_text: 'cat', context: 'a cat and a Cat', anchor: '', char_position: 2, match_count: 2 },
        { chapter_id: 1, chapter_title: 'One', matched_text: 'CAT', context: 'the CAT', anchor: '', char_position: 4, match_count: 1 }
      ]
    }));
    render('text');
    const input = q<HTMLInputElement>('.search-field');
    type(input, '   ');
    expect(q<HTMLButtonElement>('.search-go').disabled).toBe(true);
    q<HTMLFormElement>('form').dispatchEvent(new Event('submit', { cancelable: true }));
    await Promise.resolve();
    expect(host.callsOf('text_search')).toEqual([]);

    type(input, ' cat ');
    button('[w] Word').click();
    flushSync();
    expect(host.callsOf('text_search')).toEqual([]);
    q<HTMLFormElement>('form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle(() => expect(q('.search-count').textContent).toBe('3 matches across 2 chapters'));
    expect(host.callsOf('text_search')).toEqual([{ query: ' cat ', caseSensitive: false, wholeWord: true, useRegex: false, fuzzy: false, mergeNearby: true }]);
    expect(all('.search-group-head').map((h) => h.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['Two 2', 'One 1']);
    const row = all('.search-row')[0];
    expect(row.title).toBe('Jump to this match');
    expect(row.textContent).toBe('“...a cat and a Cat...”');
    expect([...row.querySelectorAll('mark.search-highlight')].map((m) => m.textContent)).toEqual(['cat', 'Cat']);
    all('.search-row')[1].click();
    expect(ongoto).toHaveBeenCalledWith(1, 'CAT', 4);
  });

  it('shows the answer of the latest search when an earlier one answers after it', async () => {
    const row = (text: string) => ({ chapter_id: 1, chapter_title: 'One', matched_text: text, context: text, anchor: '', char_position: 0, match_count: 1 });
    let answerFirst: (v: unknown) => void = () => {};
    host.on('text_search', (a) =>
      a.query === 'slow' ? new Promise((resolve) => (answerFirst = resolve)) : { total_matches: 1, results: [row('fast')] }
    );
    render('text');
    const input = q<HTMLInputElement>('.search-field');
    const submit = () => q<HTMLFormElement>('form').dispatchEvent(new Event('submit', { cancelable: true }));
    type(input, 'slow');
    submit();
    type(input, 'fast');
    submit();
    await settle(() => expect(all('.search-row').map((r) => r.textContent)).toEqual(['“...fast...”']));
    answerFirst({ total_matches: 2, results: [row('slow'), row('slow')] });
    await new Promise((r) => setTimeout(r, 20));
    flushSync();
    expect(all('.search-row').map((r) => r.textContent)).toEqual(['“...fast...”']);
    expect(q('.search-count').textContent).toBe('1 match across 1 chapter');
  });

  it('shows the guides of the chosen mode', () => {
    render('text');
    expect(all('.guide-title').map((t) => t.textContent)).toEqual(['Word types']);
    button('.* Regex').click();
    flushSync();
    expect(all('.guide-title').map((t) => t.textContent)).toEqual(['Pattern Search', 'Word types']);
    expect(all('.search-guide dt code').map((c) => c.textContent)).toContain('colo(u)?r');
    button('~ Fuzzy').click();
    flushSync();
    expect(all('.guide-title').map((t) => t.textContent)).toEqual(['Fuzzy Search', 'Word types']);
  });

  it.each([
    ['text', 'text_search', 'Invalid search pattern: missing closing parenthesis at offset 1', 'Text search failed:'],
    ['dialogue', 'dialogue_search', 'Chapter 3 cannot be decoded', 'Dialogue search failed:']
  ])('a failed %s search shows the back end text', async (which, command, text, prefix) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail(command, text);
    render(which);
    type(q<HTMLInputElement>('.search-field'), '(');
    q<HTMLFormElement>('form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle(() => expect(q('.search-error').textContent).toBe(text));
    expect(errors).toHaveBeenCalledWith(prefix, expect.anything());
    expect(target.querySelector('.search-count')).toBeNull();
  });

  it('dialogue hits jump to the whole passage', async () => {
    host.on('dialogue_search', () => [
      { chapter_id: 1, chapter_title: 'One', dialogue: '"Hello cat"', matched_text: 'cat', context: 'She said "Hello cat"', char_position: 9 },
      { chapter_id: 1, chapter_title: 'One', dialogue: '"cat?"', matched_text: 'cat', context: '"cat?" he asked', char_position: 30 }
    ]);
    render('dialogue');
    type(q<HTMLInputElement>('.search-field'), 'cat');
    q<HTMLFormElement>('form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle(() => expect(q('.search-count').textContent).toBe('2 matches in dialogue'));
    expect(all('.search-row').map((r) => r.textContent)).toEqual(['She said "Hello cat"', '"cat?" he asked']);
    all('.search-row')[0].click();
    expect(ongoto).toHaveBeenCalledWith(1, '"Hello cat"', 9);
  });

  it('relationship passages fold their long middle and colour both names', async () => {
    const middle = 'x'.repeat(1234);
    host.on('relationship_search', () => [
      { chapter_id: 4, chapter_title: 'Four', lead_in: 'Ann saw ', middle, lead_out: 'Bo there', entity_a_match: 'Ann', entity_b_match: 'Bo', distance: 1242, char_position: 7 },
      { chapter_id: 4, chapter_title: 'Four', lead_in: 'Bo and Ann', middle: '', lead_out: '', entity_a_match: 'Ann', entity_b_match: 'Bo', distance: 5, char_position: 0 }
    ]);
    render('relationship', [entity(1, 'Ann', [], '#aa0000'), entity(2, 'Bo', ['Bobby'], 'blue')]);
    const run = button('Search');
    expect(run.disabled).toBe(true);
    const [a, b] = all('select') as HTMLSelectElement[];
    expect([...a.options].map((o) => o.textContent)).toEqual(['Select entity...', 'Ann', 'Bo']);
    a.value = '1';
    a.dispatchEvent(new Event('change', { bubbles: true }));
    b.value = '2';
    b.dispatchEvent(new Event('change', { bubbles: true }));
    button('Without').click();
    flushSync();
    expect(run.disabled).toBe(false);
    run.click();
    await settle(() => expect(q('.search-count').textContent).toBe('2 results'));
    expect(host.callsOf('relationship_search')).toEqual([{ entityAId: 1, entityBId: 2, searchType: 'without', maxDistance: 1000 }]);
    expect(all('.passage-distance').map((d) => d.textContent)).toEqual(['1242 chars apart', '5 chars apart']);
    const first = all('.passage-text')[0];
    expect(first.textContent).toBe('“...Ann saw ~~ 1,234 chars ~~Bo there...”');
    const marks = [...first.querySelectorAll<HTMLElement>('mark')].map((m) => `${m.textContent}|${m.getAttribute('style')}`);
    expect(marks).toEqual(['Ann|color: #aa0000; background: #aa000030', 'Bo|color: #666666; background: #66666630']);
    button('~~ 1,234 chars ~~').click();
    flushSync();
    expect(all('.passage-text')[0].textContent).toBe(`“...Ann saw ${middle}collapseBo there...”`);
    button('collapse').click();
    flushSync();
    expect(all('.passage-text')[0].textContent).toBe('“...Ann saw ~~ 1,234 chars ~~Bo there...”');
    all('.passage-jump')[1].click();
    expect(ongoto).toHaveBeenCalledWith(4, 'Ann', 0);
  });

  it('Find & Replace reviews the matches one at a time', async () => {
    host.on('text_search', () => ({
      total_matches: 3,
      results: [
        { chapter_id: 1, chapter_title: 'One', matched_text: 'cat', context: 'a cat sat', anchor: '', char_position: 2, match_count: 2 },
        { chapter_id: 1, chapter_title: 'One', matched_text: 'cat', context: 'the cat ran', anchor: '', char_position: 20, match_count: 2 },
        { chapter_id: 2, chapter_title: 'Two', matched_text: 'Cat', context: 'Cat', anchor: '', char_position: 0, match_count: 1 }
      ]
    }));
    render('replace');
    const [find, replacement] = all('.search-field') as HTMLInputElement[];
    expect(q('.search-results').textContent?.trim()).toBe('Enter text to find and a replacement, then click Find matches.');
    type(find, 'cat');
    type(replacement, 'cats');
    button('Find matches').click();
    await settle(() => expect(q('.replace-position').textContent).toBe('Match 1 of 3'));
    expect(host.callsOf('text_search')).toEqual([{ query: 'cat', caseSensitive: false, wholeWord: false, useRegex: false, fuzzy: false, mergeNearby: false }]);
    expect(ongoto).toHaveBeenLastCalledWith(1, 'cat', 2, { caseSensitive: false, wholeWord: false });
    expect(find.disabled).toBe(true);
    expect(q('.replace-preview.before').innerHTML).toContain('<mark class="search-highlight">cat</mark>');
    expect(q('.replace-preview.after').textContent?.trim()).toBe('a cats sat');

    button('Skip').click();
    flushSync();
    expect(q('.replace-counts').textContent).toBe('0 replaced · 1 skipped');
    expect(ongoto).toHaveBeenLastCalledWith(1, 'cat', 20, { caseSensitive: false, wholeWord: false });

    button('Replace').click();
    await settle(() => expect(q('.replace-counts').textContent).toBe('1 replaced · 1 skipped'));
    expect(onreplace).toHaveBeenLastCalledWith(1, 'cat', 20, 'cats', { caseSensitive: false, wholeWord: false });
    expect(q('.replace-position').textContent).toBe('Match 2 of 2');

    // Not found any more (the text changed meanwhile): counted as skipped.
    onreplace.mockResolvedValueOnce(false);
    button('Replace').click();
    await settle(() => expect(q('.replace-done').textContent).toBe('Done.'));
    expect(q('.replace-counts').textContent).toBe('1 replaced · 2 skipped');
    expect(find.disabled).toBe(false);
  });

  it('Replace all remaining asks first, replaces a chapter at a time, and a failed search shows its text', async () => {
    host.on('text_search', () => ({
      total_matches: 4,
      results: [
        { chapter_id: 1, chapter_title: 'One', matched_text: 'cat', context: 'cat', anchor: '', char_position: 0, match_count: 2 },
        { chapter_id: 1, chapter_title: 'One', matched_text: 'cat', context: 'cat', anchor: '', char_position: 9, match_count: 3 },
        { chapter_id: 1, chapter_title: 'One', matched_text: 'Cat', context: 'Cat', anchor: '', char_position: 20, match_count: 3 },
        { chapter_id: 2, chapter_title: 'Two', matched_text: 'cat', context: 'cat', anchor: '', char_position: 4, match_count: 1 }
      ]
    }));
    render('replace');
    const [find, replacement] = all('.search-field') as HTMLInputElement[];
    type(find, 'cat');
    type(replacement, 'dog');
    button('Find matches').click();
    await settle(() => expect(q('.replace-position').textContent).toBe('Match 1 of 4'));
    button('Skip').click();
    flushSync();
    button('Replace all remaining').click();
    flushSync();
    expect(q('.replace-confirm span').textContent).toBe('Replace remaining 3?');
    // The second match of chapter 1 is not found in the editor any more.
    onreplaceall.mockImplementationOnce(async () => [true, false]);
    button('Yes').click();
    await settle(() => expect(q('.replace-done').textContent).toBe('Done.'));
    // One call per chapter, with every remaining match of it; none one at a time.
    const opts = { caseSensitive: false, wholeWord: false };
    expect(onreplaceall.mock.calls).toEqual([
      [1, [{ matched: 'cat', hint: 9 }, { matched: 'Cat', hint: 20 }], 'dog', opts],
      [2, [{ matched: 'cat', hint: 4 }], 'dog', opts]
    ]);
    expect(onreplace).not.toHaveBeenCalled();
    // The miss is not counted as skipped; the skipped one is.
    expect(q('.replace-counts').textContent).toBe('2 replaced · 1 skipped');

    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('text_search', 'No project open');
    button('Find matches').click();
    await settle(() => expect(q('.search-error').textContent).toBe('No project open'));
    expect(errors).toHaveBeenCalledWith('Find & Replace search failed:', expect.anything());
  });

  it('focusTextSearch switches to Text Search and selects the query', async () => {
    const panel = render('relationship');
    await panel.focusTextSearch();
    flushSync();
    expect(tool).toBe('text');
    await settle(() => expect(document.activeElement).toBe(q('.search-field')));
  });
});
