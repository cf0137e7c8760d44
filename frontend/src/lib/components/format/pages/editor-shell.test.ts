// @vitest-environment happy-dom
// The page editors' frame: what closes it without saving, and what a window
// close does while it is open.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import { pendingSaves } from '$lib/pending-saves';
import EditorShell from './EditorShell.svelte';

const body = createRawSnippet(() => ({ render: () => '<p class="page-body">Page text</p>' }));

function open(onsave: () => Promise<void> = async () => {}) {
  const oncancel = vi.fn();
  const target = document.createElement('div');
  document.body.append(target);
  const shell = mount(EditorShell, { target, props: { title: 'Dedication', badge: 'dedication', oncancel, onsave, children: body } });
  flushSync();
  return { oncancel, target, close: () => unmount(shell) };
}

function press(el: Element, type: 'pointerdown' | 'click') {
  el.dispatchEvent(new MouseEvent(type, { bubbles: true }));
}

describe('the page editor frame', () => {
  afterEach(() => (document.body.innerHTML = ''));

  it('a drag that starts in the page and ends on the backdrop keeps the editor; a click on the backdrop closes it', () => {
    const { oncancel, target, close } = open();
    const backdrop = target.querySelector('.backdrop')!;
    press(target.querySelector('.page-body')!, 'pointerdown');
    press(backdrop, 'click');
    expect(oncancel).not.toHaveBeenCalled();
    press(backdrop, 'pointerdown');
    press(backdrop, 'click');
    expect(oncancel).toHaveBeenCalledTimes(1);
    close();
  });

  it('an Escape that ends a composition does not close it; a plain Escape does', () => {
    const { oncancel, close } = open();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', isComposing: true }));
    expect(oncancel).not.toHaveBeenCalled();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(oncancel).toHaveBeenCalledTimes(1);
    close();
  });

  it('a window close saves the open page, and names it when the save did not close the editor', async () => {
    const onsave = vi.fn(async () => {});
    const { close } = open(onsave);
    const report = await pendingSaves.flushAll(1000);
    expect(onsave).toHaveBeenCalledTimes(1);
    // The editor is still open after its save: the page was not stored.
    expect(report.unsaved).toContain('the page "Dedication"');
    close();
    const after = await pendingSaves.flushAll(1000);
    expect(after.unsaved).not.toContain('the page "Dedication"');
  });
});
