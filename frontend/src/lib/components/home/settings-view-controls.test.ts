// @vitest-environment happy-dom
// The Settings view's controls in a simulated document: each change is one
// read-modify-write of settings.json that keeps the other keys, its effect
// follows only a stored change, and a change that could not be stored is
// told to the writer and the control shows the stored value again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { reactive } from '$lib/testing/reactive.svelte';
import { SETTINGS_FILE } from '$lib/settings';
import { current_toasts } from '$lib/toast';
import SettingsView from './SettingsView.svelte';
import { settingsViewValues } from '$lib/home/settings-view';

let host: FakeHost;
let instance: Record<string, unknown> | null = null;

// Keys the view does not show; every change must leave them as they are.
const KEPT = { leftPanelWidth: 600, projectOrder: ['b.qwl', 'a.qwl'], formatClipboard: { trim: 'a5' } };

beforeEach(() => {
  host = new FakeHost().install();
  host.on('set_spell_language', () => null).on('get_project_setting', () => null);
  host.files.set(SETTINGS_FILE, JSON.stringify({ projectsDir: '/home/ann/Novels', ...KEPT }, null, 2));
  document.documentElement.style.fontSize = '';
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function renderView() {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const values = reactive(settingsViewValues({ projectsDir: '/home/ann/Novels' }));
  instance = mount(SettingsView as never, { target, props: { values, soundSets: [{ id: 'typewriter', label: 'Typewriter' }] } });
  flushSync();
  return target;
}

type Control = HTMLInputElement | HTMLSelectElement;

function change(target: HTMLElement, id: string, value: string | boolean) {
  const control = target.querySelector<Control>(`#${id}`)!;
  if (typeof value === 'boolean') (control as HTMLInputElement).checked = value;
  else control.value = value;
  control.dispatchEvent(new Event('change', { bubbles: true }));
}

function shown(target: HTMLElement, id: string): string | boolean {
  const control = target.querySelector<Control>(`#${id}`)!;
  return control instanceof HTMLInputElement && control.type === 'checkbox' ? control.checked : control.value;
}

// Generous: the whole suite runs its files side by side.
const until = (check: () => void) => vi.waitFor(check, { timeout: 5_000 });

const stored = () => JSON.parse(host.files.get(SETTINGS_FILE)!) as Record<string, unknown>;

// [control id, value chosen, key, value stored, what the control shows after a failed save]
const controls: [string, string | boolean, string, unknown, string | boolean][] = [
  ['set-spell', 'en_GB', 'spellLanguage', 'en_GB', 'en_US'],
  ['set-scale', '1.1', 'uiScale', 1.1, '1'],
  ['set-width', 'narrow', 'editorWidth', 'narrow', 'regular'],
  ['set-tabs', true, 'showChapterTabs', true, false],
  ['set-sounds', 'typewriter', 'keySoundSet', 'typewriter', 'off'],
  ['set-typewriter', true, 'typewriterMode', true, false],
  ['set-quotes', true, 'disableSmartQuotes', true, false],
  ['set-caps', true, 'disableAutoCapitalize', true, false],
  ['set-kanban', true, 'kanbanTruncateCards', true, false],
  ['set-backups', '45', 'backupInterval', 45, '60'],
  ['set-backups', '', 'backupInterval', 0, '60'],
  ['set-backups', '12.7', 'backupInterval', 12, '60'],
  ['set-unit', 'mm', 'formatLengthUnit', 'mm', 'in']
];

describe('a change in the Settings view', () => {
  it.each(controls)('#%s set to %j stores %s = %j and keeps every other key', async (id, value, key, storedValue) => {
    const target = renderView();
    change(target, id, value);
    await until(() => expect(stored()[key]).toEqual(storedValue));
    expect(stored()).toEqual({ projectsDir: '/home/ann/Novels', ...KEPT, [key]: storedValue });
    expect(Object.keys(stored()).at(-1)).toBe(key);
    flushSync();
    expect(shown(target, id)).toBe(typeof value === 'boolean' ? value : String(storedValue));
    expect(current_toasts().filter((t) => t.type === 'error')).toEqual([]);
  });

  it.each(controls)('#%s set to %j is reported when it cannot be stored, and the control shows the stored value again', async (id, value, _key, _v, before) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failingWrites.set(SETTINGS_FILE, 'cannot write settings.json: No space left on device');
    const target = renderView();
    const toastsBefore = current_toasts().length;
    change(target, id, value);
    await until(() => expect(current_toasts().length).toBe(toastsBefore + 1));
    const toast = current_toasts().at(-1)!;
    expect(toast).toMatchObject({ type: 'error', message: 'Your settings could not be saved: cannot write settings.json: No space left on device' });
    flushSync();
    expect(shown(target, id)).toBe(before);
    expect(stored()).toEqual({ projectsDir: '/home/ann/Novels', ...KEPT });
  });
});

describe('the effect that follows a stored change', () => {
  it('the dictionary language goes to the back end only once it is stored', async () => {
    const target = renderView();
    change(target, 'set-spell', 'en_GB');
    await until(() => expect(host.callsOf('set_spell_language')).toEqual([{ language: 'en_GB' }]));
    const order = host.calls.map((c) => c.command).filter((c) => c === 'plugin:fs|write_text_file' || c === 'set_spell_language');
    expect(order).toEqual(['plugin:fs|write_text_file', 'set_spell_language']);
  });

  it('a failed dictionary change is not sent to the back end', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failingWrites.set(SETTINGS_FILE, 'disk full');
    const target = renderView();
    const toastsBefore = current_toasts().length;
    change(target, 'set-spell', 'en_GB');
    await until(() => expect(current_toasts().length).toBe(toastsBefore + 1));
    expect(current_toasts().at(-1)?.message).toBe('Your settings could not be saved: disk full');
    expect(host.callsOf('set_spell_language')).toEqual([]);
  });

  it('the text size applies to this window after it is stored, and not when the save fails', async () => {
    const target = renderView();
    change(target, 'set-scale', '1.25');
    await until(() => expect(document.documentElement.style.fontSize).toBe('17.5px'));
    expect(stored().uiScale).toBe(1.25);

    vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failingWrites.set(SETTINGS_FILE, 'disk full');
    const toastsBefore = current_toasts().length;
    change(target, 'set-scale', '0.85');
    await until(() => expect(current_toasts().length).toBe(toastsBefore + 1));
    expect(current_toasts().at(-1)?.message).toBe('Your settings could not be saved: disk full');
    expect(document.documentElement.style.fontSize).toBe('17.5px');
    flushSync();
    expect(shown(target, 'set-scale')).toBe('1.25');
  });

  it('the volume is stored when the slider is let go, not while it moves', async () => {
    const target = renderView();
    change(target, 'set-sounds', 'typewriter');
    await until(() => expect(stored().keySoundSet).toBe('typewriter'));
    flushSync();
    const slider = target.querySelector<HTMLInputElement>('#set-volume')!;
    slider.value = '0.8';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(target.querySelector('.slider-value')!.textContent).toBe('80%');
    expect(stored().keySoundVolume).toBeUndefined();
    slider.dispatchEvent(new Event('change', { bubbles: true }));
    await until(() => expect(stored().keySoundVolume).toBe(0.8));
  });
});
