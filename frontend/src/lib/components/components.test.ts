// @vitest-environment happy-dom
// The shared controls drawn in a simulated document: the toast host, the
// sprint bar, the panel tab strip and the panel view selector.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { SprintStore } from '$lib/sprints/sprint.svelte';
import { Recorder, T0 } from '$lib/testing/sprint-backend';
import { current_toasts, show_toast } from '$lib/toast';
import PanelSelect from './PanelSelect.svelte';
import PanelTabs from './PanelTabs.svelte';
import SprintBar from './SprintBar.svelte';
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

describe('sprint bar', () => {
  let backend: Recorder;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(T0);
    vi.spyOn(console, 'debug').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    backend = new Recorder();
  });

  const storeWith = async (targetMinutes: number, targetWords: number | null = null) => {
    const store = new SprintStore({ commands: backend, sounds: { countdown() {}, finished() {} } });
    await store.start({ targetMinutes, targetWords });
    return store;
  };
  const words = (store: SprintStore, n: number) => {
    for (let i = 0; i < n; i++) store.recordWord();
  };
  const text = (el: Element | null) => el!.textContent!.replace(/\s+/g, ' ').trim();

  it('is hidden without an active sprint and leaves the body alone', () => {
    const store = new SprintStore({ commands: backend });
    const target = render(SprintBar, { store });
    expect(target.querySelector('.sprint-bar')).toBeNull();
    expect(document.body.classList.contains('has-sprint-bar')).toBe(false);
  });

  // [target minutes, seconds run, clock]
  const clocks: [number, number, string][] = [
    [25, 1500 - 65, '01:05'],
    [25, 1500 - 0.5, '00:01'],
    [25, 0, '25:00'],
    [240, 0, '240:00']
  ];
  it.each(clocks)('%d minutes after %d s reads %s, refreshed by the ticker', async (targetMinutes, seconds, clock) => {
    const store = await storeWith(targetMinutes);
    const target = render(SprintBar, { store });
    await vi.advanceTimersByTimeAsync(seconds * 1000);
    flushSync();
    expect(target.querySelector('.bar-clock')!.textContent).toBe(clock);
    await store.finish();
    // Each tick of the 25 minutes runs on its own: seconds of work on a busy machine.
  }, 30_000);

  it('without a word target shows the count alone and no word strip', async () => {
    const store = await storeWith(25);
    const target = render(SprintBar, { store });
    await vi.advanceTimersByTimeAsync(2_000);
    words(store, 42);
    flushSync();
    expect(target.querySelector('.bar-pace')).toBeNull();
    expect(text(target.querySelector('.bar-middle'))).toBe('42 words');
    expect(document.body.classList.contains('has-sprint-bar')).toBe(true);
    await store.finish();
    flushSync();
    expect(target.querySelector('.sprint-bar')).toBeNull();
    expect(document.body.classList.contains('has-sprint-bar')).toBe(false);
  });

  it('with a word target shows the word strip, the time fill and the target', async () => {
    const store = await storeWith(25, 500);
    const target = render(SprintBar, { store });
    await vi.advanceTimersByTimeAsync(750_000);
    words(store, 125);
    flushSync();
    const strip = target.querySelector('.bar-pace') as HTMLElement;
    expect(strip.style.width).toBe('25%');
    expect(strip.title).toBe('Your words / target words');
    expect((target.querySelector('.bar-progress') as HTMLElement).style.width).toBe('50%');
    expect(text(target.querySelector('.bar-middle'))).toBe('125 / 500 words');
    await store.finish();
  });

  it('pauses and resumes, and finishes only when the writer confirms', async () => {
    const store = await storeWith(25);
    const target = render(SprintBar, { store });
    const [toggle, finish] = [...target.querySelectorAll('button')] as HTMLButtonElement[];
    expect(toggle.textContent!.trim()).toBe('Pause');
    toggle.click();
    flushSync();
    expect(target.querySelector('.sprint-bar')!.classList.contains('paused')).toBe(true);
    expect(target.querySelector('.bar-tag')!.textContent).toBe('Paused');
    expect([toggle.textContent!.trim(), toggle.title]).toEqual(['Resume', 'Resume']);
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.names().slice(-2)).toEqual(['pause_sprint', 'update_sprint_progress']);
    toggle.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.names().at(-1)).toBe('resume_sprint');

    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    vi.stubGlobal('confirm', confirm);
    finish.click();
    expect(confirm).toHaveBeenCalledWith('Finish this sprint now?');
    expect(store.isActive).toBe(true);
    expect(backend.of('finalize_sprint')).toHaveLength(0);
    finish.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(backend.of('finalize_sprint').map((a) => a[1])).toEqual(['completed']);
    flushSync();
    expect(target.querySelector('.sprint-bar')).toBeNull();
  });

  // [command that fails, the button pressed, what the toast says]
  const failures: [string, 'Pause' | 'Resume' | 'Finish', string][] = [
    ['pause_sprint', 'Pause', 'The sprint could not be paused: database is locked'],
    ['resume_sprint', 'Resume', 'The sprint could not be resumed: database is locked'],
    ['finalize_sprint', 'Finish', 'The sprint could not be finished: database is locked']
  ];
  it.each(failures)('a failed %s is told to the writer as an error toast', async (command, button, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.stubGlobal('confirm', () => true);
    const store = await storeWith(25);
    if (button === 'Resume') await store.pause();
    backend.failing.set(command, 'database is locked');
    const target = render(SprintBar, { store });
    const before = current_toasts().length;
    const pressed = [...target.querySelectorAll('button')].find((b) => b.textContent!.trim() === button)!;
    pressed.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(current_toasts().length).toBe(before + 1);
    expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message });
    backend.failing.clear();
    await store.finish();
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
