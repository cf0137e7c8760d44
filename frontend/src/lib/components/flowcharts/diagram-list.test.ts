// @vitest-environment happy-dom
// The side list of charts and trees in a simulated document: opening a row,
// renaming in place (Enter, blank, Escape, double click) and the armed bin.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import DiagramList from './DiagramList.svelte';

let instance: ReturnType<typeof mount> | null = null;

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
});

function list(props: Record<string, unknown> = {}) {
  const events: string[] = [];
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(DiagramList as never, {
    target,
    props: {
      title: 'Flow Charts',
      newLabel: 'New chart',
      emptyText: 'No charts yet.',
      items: [
        { id: 1, name: 'Plot' },
        { id: 2, name: 'Themes' }
      ],
      activeId: 2,
      armedId: null,
      onnew: () => events.push('new'),
      onclose: () => events.push('close'),
      onopen: (id: number) => events.push(`open ${id}`),
      onrename: (id: number, name: string) => events.push(`rename ${id} ${name}`),
      onremove: (id: number) => events.push(`remove ${id}`),
      ...props
    }
  });
  flushSync();
  const row = (i: number) => target.querySelectorAll<HTMLElement>('.rows > div')[i];
  const press = (el: Element, key: string) => {
    el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    flushSync();
  };
  return { target, events, row, press };
}

describe('diagram list', () => {
  it('opens a row by click or Enter, but not through its buttons', () => {
    const l = list();
    expect(l.row(1).classList.contains('active')).toBe(true);
    l.row(0).click();
    l.press(l.row(1), 'Enter');
    l.row(0).querySelector<HTMLButtonElement>('[aria-label="Delete"]')!.click();
    expect(l.events).toEqual(['open 1', 'open 2', 'remove 1']);
  });

  it('shows the armed bin as a tick to confirm', () => {
    const l = list({ armedId: 1 });
    expect(l.row(0).querySelector('.armed')?.getAttribute('aria-label')).toBe('Click again to confirm');
    expect(l.row(1).querySelector('.armed')).toBeNull();
  });

  it.each([
    ['  New plot ', 'Enter', ['rename 1 New plot']],
    ['   ', 'Enter', []],
    ['New plot', 'Escape', []]
  ])('renaming to %j then %s gives %j', (text, key, events) => {
    const l = list();
    l.row(0).querySelector<HTMLButtonElement>('[aria-label="Rename"]')!.click();
    flushSync();
    const input = l.row(0).querySelector<HTMLInputElement>('input.rename')!;
    expect(input.value).toBe('Plot');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    l.press(input, key);
    if (key === 'Enter') {
      input.dispatchEvent(new FocusEvent('blur'));
      flushSync();
    }
    expect(l.events).toEqual(events);
    expect(l.row(0).querySelector('input.rename')).toBeNull();
  });

  it.each([
    [true, 1],
    [false, 0]
  ])('a double click on the name renames only when asked (%s)', (renameOnDoubleClick, inputs) => {
    const l = list({ renameOnDoubleClick });
    l.row(0).querySelector('.name')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    flushSync();
    expect(l.target.querySelectorAll('input.rename')).toHaveLength(inputs);
  });

  it('says so when there is nothing yet', () => {
    const l = list({ items: [] });
    expect(l.target.querySelector('.muted')?.textContent).toBe('No charts yet.');
  });
});
