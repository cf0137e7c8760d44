// @vitest-environment happy-dom
// The Paragraph, Typography, Header / Footer, Print Layout, Breaks, Headings and Chapter Headings editors in a simulated document: what a
// control saves, which controls an ebook hides, and the widow report.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { createCategorySaver } from '$lib/format/category-save';
import { workingFor } from '$lib/format/documents';
import { PARAGRAPH_DEFAULTS } from '$lib/format/paragraph';
import type { FormatProfile } from '$lib/format/profiles';
import BreaksEditor from './BreaksEditor.svelte';
import ChapterHeadingsEditor from './ChapterHeadingsEditor.svelte';
import HeaderFooterEditor from './HeaderFooterEditor.svelte';
import HeadingsEditor from './HeadingsEditor.svelte';
import ParagraphEditor from './ParagraphEditor.svelte';
import PrintLayoutEditor from './PrintLayoutEditor.svelte';
import TypographyEditor from './TypographyEditor.svelte';

let instance: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const base = {
  id: 1,
  name: 'P',
  trim_width_in: 6,
  trim_height_in: 9,
  margin_top_in: 0.875,
  margin_bottom_in: 0.875,
  margin_outside_in: 0.625,
  margin_inside_in: 0.875,
  font_body: 'Liberation Serif',
  font_size_pt: 11,
  line_spacing: 1.4
};

function setUp(component: unknown, category: 'paragraph' | 'typography' | 'header-footer' | 'print-layout' | 'breaks' | 'headings' | 'chapter-headings', column: string, stored: string, props: Record<string, unknown> = {}) {
  vi.useFakeTimers();
  const sent: Record<string, unknown>[] = [];
  const p = { ...base, target_type: 'print', [column]: stored } as FormatProfile;
  const saver = createCategorySaver({
    profileId: 1,
    column,
    delay: 250,
    working: workingFor(category, column, p),
    send: async (_i, _c, json) => sent.push(JSON.parse(json)),
    onSaved: () => {},
    onFailed: () => {}
  });
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(component as never, { target, props: { saver, ...props } });
  flushSync();
  return { target, sent };
}

const labels = (target: HTMLElement) => [...target.querySelectorAll('.setting-label')].map((l) => l.textContent?.trim());

describe('paragraph editor', () => {
  it('choosing "Block spacing (no indent)" saves once after 250 ms and swaps the fields', async () => {
    const { target, sent } = setUp(ParagraphEditor, 'paragraph', 'paragraph_json', '{"legacy":"x"}', { print: true });
    expect(labels(target)).toContain('Indent amount');
    const radio = [...target.querySelectorAll('label.radio')].find((l) => l.textContent?.includes('Block spacing (no indent)'))!;
    radio.querySelector('input')!.click();
    flushSync();
    expect(labels(target)).not.toContain('Indent amount');
    expect(labels(target)).toContain('Paragraph spacing');
    await vi.advanceTimersByTimeAsync(250);
    expect(sent).toEqual([{ ...PARAGRAPH_DEFAULTS, paragraph_style: 'spaced', legacy: 'x' }]);
  });

  it.each([
    ['print', true, true],
    ['ebook', false, false]
  ])('a %s profile shows the widow and hyphenation controls: %s', (_target, print, shown) => {
    const { target } = setUp(ParagraphEditor, 'paragraph', 'paragraph_json', '{"drop_cap_enabled":true}', { print });
    for (const label of ['Fix widows', 'Discourage hyphen ladders', 'Continue paragraphs within the drop cap']) expect(labels(target).includes(label)).toBe(shown);
  });

  it('the widow report opens to rows that scroll the preview to the page before', () => {
    const scrolled: number[] = [];
    const depth = { pages: [{ page: 7, lines: 1 }, { page: 19, lines: 2 }] };
    const { target } = setUp(ParagraphEditor, 'paragraph', 'paragraph_json', '{}', { print: true, depth, onscrolltopage: (i: number) => scrolled.push(i) });
    const toggle = target.querySelector<HTMLButtonElement>('.report-toggle')!;
    expect(toggle.textContent?.trim()).toBe('2 chapters left unresolved');
    toggle.click();
    flushSync();
    const rows = [...target.querySelectorAll<HTMLButtonElement>('.report-row')];
    expect(rows.map((r) => r.textContent)).toEqual(['p. 71 line', 'p. 192 lines']);
    rows[1].click();
    expect(scrolled).toEqual([18]);
  });

  it('while a compile runs the report says it is checking', () => {
    const { target } = setUp(ParagraphEditor, 'paragraph', 'paragraph_json', '{}', { print: true, compiling: true, depth: { pages: [{ page: 2, lines: 1 }] } });
    expect(target.querySelector('.widow-report')?.textContent?.trim()).toBe('Checking chapter endings…');
  });
});

describe('typography editor', () => {
  it('shows a stored spacing outside the five and saves the three keys on a pick', async () => {
    const { target, sent } = setUp(TypographyEditor, 'typography', 'typography_json', '{"extra":1}');
    const [size, spacing] = [...target.querySelectorAll('select')];
    expect(spacing.selectedOptions[0].textContent).toBe('1.4');
    expect(size.selectedOptions[0].textContent).toBe('11 pt');
    spacing.value = String([...spacing.options].findIndex((o) => o.textContent === 'Double'));
    spacing.dispatchEvent(new Event('change', { bubbles: true }));
    await vi.advanceTimersByTimeAsync(250);
    expect(sent).toEqual([{ font: 'Liberation Serif', size_pt: 11, line_spacing: 2 }]);
  });
});

describe('header and footer editor', () => {
  it('a cell opens its slot editor; "Page Number" there shows in the cell and saves the slot', async () => {
    // The inset fields read the length unit from the application settings.
    new FakeHost().install();
    const { target, sent } = setUp(HeaderFooterEditor, 'header-footer', 'header_footer_json', '{}');
    const cell = () => target.querySelector<HTMLButtonElement>('.cell[data-slot="recto_footer_center"]')!;
    expect(cell().textContent?.trim()).toBe('·');
    cell().click();
    flushSync();
    expect(target.querySelector('.slot-editor h4')?.textContent).toBe('recto footer center');
    expect(labels(target)).not.toContain('Style');
    const content = target.querySelector<HTMLSelectElement>('.slot-editor select')!;
    content.value = String([...content.options].findIndex((o) => o.textContent === 'Page Number'));
    content.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(cell().textContent?.trim()).toBe('Page Number');
    expect(labels(target)).toContain('Style');
    await vi.advanceTimersByTimeAsync(250);
    expect((sent[0].slots as Record<string, unknown>).recto_footer_center).toEqual({ content: 'page_number', custom: '', font: '', size_pt: 9, style: 'normal' });
    cell().click();
    flushSync();
    expect(target.querySelector('.slot-editor')).toBeNull();
  });
});

describe('print layout editor', () => {
  const margin = (target: HTMLElement, key: string) => target.querySelector<HTMLInputElement>(`[data-key="${key}"] input`)!;
  function type(input: HTMLInputElement, text: string) {
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
  }

  it.each([
    ['-1', 0],
    ['abc', undefined],
    ['1,25', 1.25]
  ])('typing %j in Top saves %j', async (text, saved) => {
    new FakeHost().install();
    const { target, sent } = setUp(PrintLayoutEditor, 'print-layout', 'print_layout_json', '{}', { profile: { ...base, target_type: 'print' } });
    type(margin(target, 'margin_top_in'), text);
    await vi.advanceTimersByTimeAsync(300);
    expect(sent[0]?.margin_top_in).toBe(saved);
  });

  it('the reset sets the four margins of the trim and saves at once', async () => {
    new FakeHost().install();
    const { target, sent } = setUp(PrintLayoutEditor, 'print-layout', 'print_layout_json', '{"bleed_enabled":true}', {
      profile: { ...base, target_type: 'print', trim_width_in: 5.85, trim_height_in: 8.3 }
    });
    const reset = target.querySelector<HTMLButtonElement>('button.reset')!;
    expect(reset.textContent?.trim()).toBe('Reset to recommended for 5.85″×8.3″');
    reset.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ margin_top_in: 0.75, margin_bottom_in: 0.875, margin_outside_in: 0.625, margin_inside_in: 0.75, bleed_enabled: true });
    expect(margin(target, 'margin_inside_in').value).toBe('0.75');
  });
});

describe('breaks editor', () => {
  function choose(target: HTMLElement, name: string, type: string) {
    const input = target.querySelector<HTMLInputElement>('input[type="file"]')!;
    Object.defineProperty(input, 'files', { configurable: true, value: [new File([new Uint8Array([1, 2, 3])], name, { type })] });
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  it.each([
    ['art.gif', 'image/gif', 'alert', 4],
    ['art.PNG', 'IMAGE/PNG', 'upload', 9],
    ['art.svg', 'image/svg+xml', 'upload', 9],
    ['art.jpg', 'image/jpg', 'upload', 9]
  ])('choosing %s (%s) leads to %s and image_id %i', async (name, type, outcome, imageId) => {
    const host = new FakeHost().install();
    host.handlers.set('upload_image', () => 9);
    const alerts: string[] = [];
    vi.stubGlobal('alert', (text: string) => alerts.push(text));
    const { target, sent } = setUp(BreaksEditor, 'breaks', 'breaks_json', '{"style":"image","image_id":4}', { print: true });
    vi.useRealTimers();
    choose(target, name, type);
    await vi.waitFor(() => expect(alerts.length + host.calls.filter((c) => c.command === 'upload_image').length).toBe(1));
    await new Promise((r) => setTimeout(r, 300));
    expect(alerts).toEqual(outcome === 'alert' ? ['Please upload a PNG, JPEG or SVG image.'] : []);
    expect(sent.at(-1)?.image_id ?? 4).toBe(imageId);
    expect(sent).toHaveLength(outcome === 'alert' ? 0 : 1);
  });

  it('a failed upload shows an error toast and keeps the image', async () => {
    const host = new FakeHost().install();
    host.handlers.set('upload_image', () => {
      throw new Refusal('disk full');
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { target, sent } = setUp(BreaksEditor, 'breaks', 'breaks_json', '{"style":"image","image_id":4}', { print: true });
    vi.useRealTimers();
    choose(target, 'art.png', 'image/png');
    await vi.waitFor(() => expect(current_toasts().map((t) => t.message)).toContain('Could not add the image: disk full'));
    expect(sent).toEqual([]);
    errors.mockRestore();
  });

  it('an ebook profile hides "Keep with following content"', () => {
    const { target } = setUp(BreaksEditor, 'breaks', 'breaks_json', '{}', { print: false });
    expect(labels(target)).not.toContain('Keep with following content');
    expect(labels(target)).toEqual(['Above', 'Below']);
  });
});

describe('headings editor', () => {
  it.each([
    [true, 3],
    [false, 0]
  ])('print %s shows "Keep with next paragraph" %i times; a level switched off hides its fields and saves', async (print, keeps) => {
    const { target, sent } = setUp(HeadingsEditor, 'headings', 'headings_json', '{"h3_keep_with_next":false}', { print });
    expect(labels(target).filter((l) => l === 'Keep with next paragraph')).toHaveLength(keeps);
    const h4 = target.querySelector('[data-level="h4"]')!;
    h4.querySelector<HTMLInputElement>('input[role="switch"]')!.click();
    flushSync();
    expect(h4.querySelectorAll('.setting')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(250);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ h4_enabled: false, h3_keep_with_next: false, h2_keep_with_next: true });
  });
});

describe('chapter headings editor', () => {
  const select = (target: HTMLElement, label: string) =>
    [...target.querySelectorAll('label.setting')].find((l) => l.querySelector('.setting-label')?.textContent === label)!.querySelector('select')!;
  const pick = (s: HTMLSelectElement, text: string) => {
    s.value = String([...s.options].findIndex((o) => o.textContent === text));
    s.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
  };

  it('a stored position not offered stays; "Dedicated image page" writes dedicated_page and leaves image_dedicated_page false', async () => {
    const { target, sent } = setUp(ChapterHeadingsEditor, 'chapter-headings', 'chapter_headings_json', '{"image_enabled":true,"image_position":"above_number"}', { print: true });
    const position = select(target, 'Position');
    expect(position.selectedOptions[0].textContent).toBe('Above chapter number');
    expect([...position.options].map((o) => o.textContent)).not.toContain('Between number and title');
    pick(position, 'Dedicated image page');
    await vi.advanceTimersByTimeAsync(250);
    expect(sent[0]).toMatchObject({ image_position: 'dedicated_page', image_dedicated_page: false });
    expect([...select(target, 'Position').options].map((o) => o.textContent)).not.toContain('Above chapter number');
  });

  it.each([
    [true, true],
    [false, false]
  ])('print %s shows the sink and the start page: %s', (print, shown) => {
    const { target } = setUp(ChapterHeadingsEditor, 'chapter-headings', 'chapter_headings_json', '{}', { print });
    expect(labels(target).includes('Chapter sink')).toBe(shown);
    expect(labels(target).includes('Start chapters on')).toBe(shown);
    expect(labels(target)).toContain('After heading');
  });

  it.each([
    ['succeeds', null, 12, []],
    ['fails', 'disk full', undefined, ['Could not add the image: disk full']]
  ])('an image for all chapters whose upload %s', async (_, refusal, stored, toasts) => {
    const host = new FakeHost().install();
    host.handlers.set('upload_image', () => {
      if (refusal) throw new Refusal(refusal);
      return 12;
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const earlier = current_toasts().length; // toasts of earlier tests may still be up
    const { target, sent } = setUp(ChapterHeadingsEditor, 'chapter-headings', 'chapter_headings_json', '{"image_enabled":true,"image_individual":false,"image_default_id":3}', { print: true });
    vi.useRealTimers();
    const input = target.querySelector<HTMLInputElement>('[data-part="image"] input[type="file"]')!;
    Object.defineProperty(input, 'files', { configurable: true, value: [new File([new Uint8Array([1, 2, 3])], 'art.png', { type: 'image/png' })] });
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await vi.waitFor(() => expect(host.calls.filter((c) => c.command === 'upload_image')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 300));
    expect(sent.at(-1)?.image_default_id).toBe(stored);
    expect(current_toasts().slice(earlier).map((t) => t.message)).toEqual(toasts);
    errors.mockRestore();
  });
});
