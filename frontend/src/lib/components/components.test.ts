// @vitest-environment happy-dom
// The shared controls drawn in a simulated document: the toast host, the
// panel tab strip and the panel view selector.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { show_toast } from '$lib/toast';
import PanelSelect from './PanelSelect.svelte';
import PanelTabs from './PanelTabs.svelte';
import ToastHost from './ToastHost.svelte';
import { selectedOption, type PanelItems } from '$lib/panel-controls';

let mounted: Record<string, unknown>[] = [];

function render<P extends Record<string, unknown>>(component: unknown, props: P) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const instance = mount(component as never, { target, props });
  mounted.push(instance);
  flushSync();
  return target;
}

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('toast host', () => {
  it('shows nothing without toasts, then stacks them oldest at the bottom until each expires', () => {
    vi.useFakeTimers();
    const target = render(ToastHost, {});
    expect(target.querySelector('.toast-container')).toBeNull();
    show_toast('Saved', 'success');
    show_toast('Could not save', 'error');
    show_toast('Note');
    flushSync();
    const items = [...target.querySelectorAll('.toast-item')];
    expect(items.map((i) => [i.className.replace(/\s*svelte-\S+/g, ''), i.textContent?.trim()])).toEqual([
      ['toast-item toast-success', 'Saved'],
      ['toast-item toast-error', 'Could not save'],
      ['toast-item toast-info', 'Note']
    ]);
    expect(items.map((i) => i.querySelector('i')!.className.replace(/\s*svelte-\S+/g, ''))).toEqual([
      'bi bi-check-circle',
      'bi bi-exclamation-circle',
      'bi bi-info-circle'
    ]);
    vi.advanceTimersByTime(3_000);
    flushSync();
    expect([...target.querySelectorAll('.toast-message')].map((m) => m.textContent)).toEqual(['Could not save']);
    vi.advanceTimersByTime(7_000);
    flushSync();
    expect(target.querySelector('.toast-container')).toBeNull();
  });
});

describe('panel tabs', () => {
  it('share the strip, mark the active tab, hide a count of 0 and report clicks', () => {
    const chosen: string[] = [];
    const target = render(PanelTabs, {
      items: [
        { id: 'chapters', label: 'Chapters', icon: 'list-ul', count: 12 },
        { id: 'notes', label: 'Notes', icon: 'bi-sticky', count: 0 },
        { id: 'search', label: 'Search' }
      ],
      value: 'notes',
      onselect: (id: string) => chosen.push(id)
    });
    const tabs = [...target.querySelectorAll('[role="tab"]')] as HTMLButtonElement[];
    expect(target.querySelector('[role="tablist"]')!.getAttribute('aria-label')).toBe('Tabs');
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true', 'false']);
    expect(tabs.map((t) => t.querySelector('.panel-count')?.textContent ?? null)).toEqual(['12', null, null]);
    expect(tabs[0].querySelector('i')!.className).toBe('bi bi-list-ul');
    tabs[2].click();
    tabs[1].click();
    tabs[1].dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(chosen).toEqual(['search', 'notes', 'search']);
  });
});

describe('panel select', () => {
  // Lists open and close at once when the writer asks for less motion.
  beforeEach(() => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('reduce'), media: query }));
  });

  const flat: PanelItems = [
    { id: 'chapters', label: 'Chapters', count: 0 },
    { id: 'notes', label: 'Notes', count: 3 }
  ];
  const grouped: PanelItems = [
    { group: 'Write', items: [{ id: 'chapters', label: 'Chapters' }, { id: 'notes', label: 'Notes' }] },
    { group: 'Check', items: [{ id: 'spelling', label: 'Spelling' }] }
  ];

  // [items, value, option shown]
  const shown: [string, PanelItems, string | null, string | null][] = [
    ['flat, matching', flat, 'notes', 'notes'],
    ['flat, no match', flat, 'gone', 'chapters'],
    ['flat, no value', flat, null, 'chapters'],
    ['grouped, matching', grouped, 'spelling', 'spelling'],
    ['grouped, no match', grouped, 'gone', 'chapters'],
    ['empty', [], 'x', null]
  ];
  it.each(shown)('%s shows %j', (_, items, value, id) => {
    expect(selectedOption(items, value)?.id ?? null).toBe(id);
  });

  it('shows the chosen option with its count, 0 included, and lists groups when opened', () => {
    const chosen: string[] = [];
    const target = render(PanelSelect, { items: grouped, value: 'nope', onselect: (id: string) => chosen.push(id) });
    const button = target.querySelector('.panel-select-button') as HTMLButtonElement;
    expect(button.querySelector('.panel-select-label')!.textContent).toBe('Chapters');
    expect(button.getAttribute('aria-label')).toBe('Select view');
    button.click();
    flushSync();
    expect(button.getAttribute('aria-expanded')).toBe('true');
    expect([...target.querySelectorAll('.panel-select-group')].map((g) => g.textContent)).toEqual(['Write', 'Check']);
    const options = [...target.querySelectorAll('[role="option"]')] as HTMLButtonElement[];
    expect(options.map((o) => o.textContent!.trim())).toEqual(['Chapters', 'Notes', 'Spelling']);
    options[2].click();
    flushSync();
    expect(chosen).toEqual(['spelling']);
    expect(target.querySelector('[role="listbox"]')).toBeNull();

    const withCount = render(PanelSelect, { items: flat, value: 'chapters' });
    expect(withCount.querySelector('.panel-count')!.textContent).toBe('0');
  });

  it('Escape closes an open list and goes no further; closed, it reaches others', () => {
    const chosen: string[] = [];
    const others = vi.fn();
    window.addEventListener('keydown', others);
    const target = render(PanelSelect, { items: flat, value: 'notes', onselect: (id: string) => chosen.push(id) });
    const button = target.querySelector('.panel-select-button') as HTMLButtonElement;

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(others).toHaveBeenCalledTimes(1);

    button.click();
    flushSync();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    flushSync();
    expect(others).toHaveBeenCalledTimes(1);
    expect(target.querySelector('[role="listbox"]')).toBeNull();
    expect(chosen).toEqual([]);

    // A click on the backdrop closes without a choice too.
    button.click();
    flushSync();
    (target.querySelector('.panel-select-backdrop') as HTMLElement).click();
    flushSync();
    expect(target.querySelector('[role="listbox"]')).toBeNull();
    expect(chosen).toEqual([]);
    window.removeEventListener('keydown', others);
  });
});
