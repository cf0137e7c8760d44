// @vitest-environment happy-dom
// The shared controls drawn in a simulated document: the toast host, the
// sprint bar, the panel tab strip and the panel view selector.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { SprintStore, type LoadedSprint } from '$lib/sprint.svelte';
import { current_toasts, show_toast } from '$lib/toast';
import PanelSelect from './PanelSelect.svelte';
import PanelTabs from './PanelTabs.svelte';
import SprintBar from './SprintBar.svelte';
import ToastHost from './ToastHost.svelte';
import { selectedOption, type PanelItems } from './panel-controls';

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
  let host: FakeHost;
  const sprint = (over: Partial<LoadedSprint> = {}): LoadedSprint => ({
    id: 4,
    status: 'running',
    targetMinutes: 25,
    targetWords: null,
    wordsWritten: 0,
    elapsedSeconds: 0,
    pausedSeconds: 0,
    ...over
  });

  beforeEach(() => {
    host = new FakeHost().install();
    for (const c of ['pause_sprint', 'resume_sprint', 'update_sprint_progress', 'finalize_sprint']) host.on(c, () => null);
  });

  it('is hidden without an active sprint and leaves the body alone', () => {
    const store = new SprintStore();
    store.init();
    const target = render(SprintBar, { store });
    expect(target.querySelector('.sprint-bar')).toBeNull();
    expect(document.body.classList.contains('has-sprint-bar')).toBe(false);
  });

  // [target minutes, elapsed seconds, clock]
  const clocks: [number, number, string][] = [
    [25, 1500 - 65, '01:05'],
    [25, 1500, '00:00'],
    [25, 0, '25:00'],
    [120, 0, '120:00']
  ];
  it.each(clocks)('%d minutes after %d s reads %s', (targetMinutes, elapsedSeconds, text) => {
    const store = new SprintStore(() => 0);
    store.load(sprint({ targetMinutes, elapsedSeconds }));
    const target = render(SprintBar, { store });
    expect(target.querySelector('.bar-clock')!.textContent).toBe(text);
    store.clear();
  });

  it('without a word target shows the count alone and no pace strip', () => {
    const store = new SprintStore(() => 0);
    store.load(sprint({ wordsWritten: 42 }));
    const target = render(SprintBar, { store });
    expect(target.querySelector('.bar-pace')).toBeNull();
    expect(target.querySelector('.bar-middle')!.textContent!.replace(/\s+/g, ' ').trim()).toBe('42 words');
    expect(document.body.classList.contains('has-sprint-bar')).toBe(true);
    store.clear();
    flushSync();
    expect(target.querySelector('.sprint-bar')).toBeNull();
    expect(document.body.classList.contains('has-sprint-bar')).toBe(false);
  });

  it('with a word target shows the pace strip and the target', () => {
    const store = new SprintStore(() => 0);
    store.load(sprint({ wordsWritten: 125, targetWords: 500, elapsedSeconds: 750 }));
    const target = render(SprintBar, { store });
    const pace = target.querySelector('.bar-pace') as HTMLElement;
    expect(pace.style.width).toBe('25%');
    expect(pace.title).toBe('Your words / target words');
    expect((target.querySelector('.bar-progress') as HTMLElement).style.width).toBe('50%');
    expect(target.querySelector('.bar-middle')!.textContent!.replace(/\s+/g, ' ').trim()).toBe('125 / 500 words');
    store.clear();
  });

  it('pauses and resumes, and finishes only when the writer confirms', async () => {
    const store = new SprintStore(() => 0);
    store.load(sprint());
    const target = render(SprintBar, { store });
    const [toggle, finish] = [...target.querySelectorAll('button')] as HTMLButtonElement[];
    expect(toggle.textContent!.trim()).toBe('Pause');
    toggle.click();
    await vi.waitFor(() => expect(host.callsOf('pause_sprint')).toHaveLength(1));
    flushSync();
    expect(target.querySelector('.sprint-bar')!.classList.contains('paused')).toBe(true);
    expect(target.querySelector('.bar-tag')!.textContent).toBe('Paused');
    expect(toggle.textContent!.trim()).toBe('Resume');
    expect(toggle.title).toBe('Resume');

    const confirm = vi.fn().mockReturnValueOnce(false).mockReturnValueOnce(true);
    vi.stubGlobal('confirm', confirm);
    finish.click();
    expect(confirm).toHaveBeenCalledWith('Finish this sprint now?');
    expect(store.isActive).toBe(true);
    expect(host.callsOf('finalize_sprint')).toHaveLength(0);
    finish.click();
    await vi.waitFor(() => expect(host.callsOf('finalize_sprint')).toHaveLength(1));
    expect(host.callsOf('finalize_sprint')[0].finalStatus).toBe('completed');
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
    const store = new SprintStore(() => 0);
    store.load(sprint({ status: button === 'Resume' ? 'paused' : 'running' }));
    host.fail(command, 'database is locked');
    const target = render(SprintBar, { store });
    const before = current_toasts().length;
    const pressed = [...target.querySelectorAll('button')].find((b) => b.textContent!.trim() === button)!;
    pressed.click();
    await vi.waitFor(() => expect(current_toasts().length).toBe(before + 1), { timeout: 5_000 });
    expect(current_toasts().at(-1)).toMatchObject({ type: 'error', message });
    store.clear();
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
