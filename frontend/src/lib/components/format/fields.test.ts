// @vitest-environment happy-dom
// The shared fields of the format editors in a simulated document: the
// number field's typing, keys and commits, and the font picker's one read
// of the system fonts with its search.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import FontPicker from './FontPicker.svelte';
import NumberField from './NumberField.svelte';

let instance: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

function render(component: unknown, props: Record<string, unknown>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(component as never, { target, props });
  flushSync();
  return target;
}

describe('number field', () => {
  function field(value: number) {
    const commits: number[] = [];
    const target = render(NumberField, { value, min: 0, max: 10, onchange: (v: number) => commits.push(v) });
    const input = target.querySelector('input')!;
    const type = (text: string) => {
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    };
    const key = (k: string) => {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      flushSync();
    };
    const blur = () => {
      input.dispatchEvent(new FocusEvent('blur'));
      flushSync();
    };
    return { input, commits, type, key, blur };
  }

  it('shows the value without trailing zeros', () => {
    expect(field(1.5).input.value).toBe('1.5');
  });

  it.each([
    ['2,25', 'blur', [2.25]],
    ['2,25', 'Enter', [2.25]],
    ['-', 'blur', []],
    ['', 'blur', []],
    ['1.5', 'blur', []],
    ['99', 'Enter', [10]]
  ])('typing %j then %s commits %j', (text, how, commits) => {
    const f = field(1.5);
    f.type(text);
    if (how === 'blur') f.blur();
    else f.key(how);
    expect(f.commits).toEqual(commits);
  });

  it('leaving a field that was not typed in commits nothing, though its text is rounded', () => {
    const commits: number[] = [];
    const target = render(NumberField, { value: 6.35, decimals: 1, onchange: (v: number) => commits.push(v) });
    const input = target.querySelector('input')!;
    expect(input.value).toBe('6.4');
    input.dispatchEvent(new FocusEvent('blur'));
    flushSync();
    expect(commits).toEqual([]);
  });

  it('arrows step and commit at once; Escape restores the shown value', () => {
    const f = field(1);
    f.key('ArrowUp');
    expect(f.commits).toEqual([1.063]);
    expect(f.input.value).toBe('1.063');
    f.type('7');
    f.key('Escape');
    expect(f.input.value).toBe('1');
    f.blur();
    expect(f.commits).toEqual([1.063]);
  });
});

describe('font picker', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = new FakeHost().install();
    host.handlers.set('list_system_fonts', () => ['Liberation Serif', 'DejaVu Sans', 'Liberation Mono']);
  });

  it('reads the fonts once, filters them and sets the chosen family', async () => {
    const chosen: string[] = [];
    const target = render(FontPicker, { value: '', onchange: (f: string) => chosen.push(f) });
    const open = async () => {
      target.querySelector<HTMLButtonElement>('.picker-button')!.click();
      await vi.waitFor(() => {
        flushSync();
        expect(target.querySelector('.font-list ul')).not.toBeNull();
      });
    };
    await open();
    expect([...target.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['Liberation Serif', 'DejaVu Sans', 'Liberation Mono']);
    const search = target.querySelector<HTMLInputElement>('.font-list input')!;
    search.value = 'LIBER';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect([...target.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['Liberation Serif', 'Liberation Mono']);
    search.value = 'zzz';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    expect(target.querySelector('.font-list .note')!.textContent).toBe('No fonts match "zzz"');
    search.value = 'mono';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    target.querySelector<HTMLButtonElement>('[role="option"]')!.click();
    await tick();
    expect(chosen).toEqual(['Liberation Mono']);
    expect(target.querySelector('.font-list')).toBeNull();
    await open();
    expect(host.calls.filter((c) => c.command === 'list_system_fonts')).toHaveLength(1);
  });

  it('tries a failed read of the fonts again', async () => {
    vi.resetModules();
    const { systemFonts } = await import('$lib/format/fonts');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail = true;
    host.handlers.set('list_system_fonts', () => {
      if (fail) throw new Error('no font service');
      return ['DejaVu Sans'];
    });
    expect(await systemFonts()).toEqual([]);
    expect(logged).toHaveBeenCalledWith('[fonts] failed to load system fonts:', expect.any(Error));
    fail = false;
    expect(await systemFonts()).toEqual(['DejaVu Sans']);
    expect(await systemFonts()).toEqual(['DejaVu Sans']);
    expect(host.calls.filter((c) => c.command === 'list_system_fonts')).toHaveLength(2);
  });

  it.each([
    [false, 'Liberation Serif', false],
    [true, '', false],
    [true, 'Liberation Serif', true]
  ])('clearable %s with %j offers the × back to the fallback: %s', (clearable, value, offered) => {
    const chosen: string[] = [];
    const target = render(FontPicker, { value, clearable, onchange: (f: string) => chosen.push(f) });
    const clear = target.querySelector<HTMLButtonElement>('.clear');
    expect(clear !== null).toBe(offered);
    clear?.click();
    expect(chosen).toEqual(offered ? [''] : []);
  });
});
