// @vitest-environment happy-dom
// The sprint bar drawn in a simulated document over a recorded sprint back end.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { SprintStore } from '$lib/sprints/sprint.svelte';
import { Recorder, T0 } from '$lib/testing/sprint-backend';
import { current_toasts } from '$lib/toast';
import SprintBar from './SprintBar.svelte';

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
