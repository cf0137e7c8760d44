// @vitest-environment happy-dom
// The format page's controller against a recording host: the opening's
// order of calls and the profile it selects, an opening that fails and its
// retry, and the profile actions whose command fails (told, selection kept,
// the lists read again) or that must send nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import { current_toasts } from '$lib/toast';
import { BOOK_CHANGED } from '$lib/windows';
import { FormatPageController, type PreviewHandle } from './format-page.svelte';

type Row = Record<string, unknown>;

const PROJECT = 'Storm.qwl';
let host: FakeHost;
let settings: Map<string, string>;
let profiles: Row[];
let stop: (() => void) | null = null;
let toastsBefore = 0;

const profile = (id: number, name: string, target_type = 'print'): Row => ({
  id,
  name,
  target_type,
  trim_width_in: 6,
  trim_height_in: 9,
  margin_top_in: 0.75,
  margin_bottom_in: 0.75,
  margin_outside_in: 0.5,
  margin_inside_in: 0.75,
  font_body: '',
  font_size_pt: 11,
  line_spacing: 1.2
});

beforeEach(() => {
  profiles = [profile(1, 'Paperback'), profile(2, 'Ebook', 'ebook'), profile(3, 'Hardcover')];
  settings = new Map([['format_active_profile:7', '2']]);
  host = new FakeHost().install();
  host
    .on('get_active_book', () => ({ id: 7 }))
    .on('seed_format_profiles', () => null)
    .on('get_format_profiles', () => profiles)
    .on('get_chapters', () => [{ id: 5, title: 'One' }])
    .on('get_format_pages', () => [])
    .on('list_page_exclusions', () => [])
    .on('get_project_setting', (a) => settings.get(a.key as string) ?? null)
    .on('set_project_setting', (a) => {
      settings.set(a.key as string, a.value as string);
      return null;
    });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  toastsBefore = current_toasts().length;
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** The toasts of the test, as "type: message". */
const toasts = () => current_toasts().slice(toastsBefore).map((t) => `${t.type}: ${t.message}`);
const commands = () => host.calls.map((c) => c.command).filter((c) => !c.startsWith('plugin:') && c !== 'ensure_app_data_dir');

/** A stand-in for the preview pane that counts its typesettings. */
function fakePane(): PreviewHandle & { typeset: number } {
  return {
    typeset: 0,
    async retypeset() {
      this.typeset += 1;
    },
    jumpToSection() {},
    scrollToPage() {}
  };
}

/** A controller that has loaded the page, with the calls of the loading forgotten. */
async function opened(): Promise<FormatPageController & { pane: ReturnType<typeof fakePane> }> {
  const page = new FormatPageController(() => PROJECT);
  page.pane = fakePane();
  stop = page.start();
  await vi.waitFor(() => expect(page.loading).toBe(false));
  host.calls = [];
  return page as FormatPageController & { pane: ReturnType<typeof fakePane> };
}

/** Waits until every queued reply is through (the failure path reads the lists again without waiting). */
const settled = () => new Promise((r) => setTimeout(r, 20));

describe('opening', () => {
  it('seeds before it reads, and selects the profile remembered for the active book', async () => {
    const page = await opened();
    expect(page.selectedId).toBe(2);
    expect(page.selected?.name).toBe('Ebook');
    expect(page.bookId).toBe(7);
    expect(page.pane.typeset).toBe(1);

    // Read again for the order of the calls.
    await page.load();
    const order = commands();
    expect(order.indexOf('get_active_book')).toBeLessThan(order.indexOf('seed_format_profiles'));
    expect(order.indexOf('seed_format_profiles')).toBeLessThan(order.indexOf('get_format_profiles'));
    // The selection still exists, so the remembered one is not asked for again.
    expect(order).not.toContain('get_project_setting');
  });

  it('a failed reading of the pages leaves the page loading with the error, and a retry opens it', async () => {
    host.fail('list_page_exclusions', 'database is locked');
    const page = new FormatPageController(() => PROJECT);
    page.pane = fakePane();
    stop = page.start();
    await vi.waitFor(() => expect(page.loadError).toBe('database is locked'));
    expect(page.loading).toBe(true);
    expect((page.pane as ReturnType<typeof fakePane>).typeset).toBe(0);

    host.on('list_page_exclusions', () => []);
    await page.load();
    expect([page.loading, page.loadError, page.selectedId]).toEqual([false, null, 2]);
  });

  it('a book switch forgets the selection and selects what the new book remembers', async () => {
    const page = await opened();
    host.on('get_active_book', () => ({ id: 8 }));
    settings.set('format_active_profile:8', '3');
    window.dispatchEvent(new CustomEvent(BOOK_CHANGED));
    await vi.waitFor(() => expect(page.selectedId).toBe(3));
    expect(host.callsOf('get_project_setting')).toEqual([{ key: 'format_active_profile:8' }]);
  });
});

describe('profile actions', () => {
  it('a delete selects the next profile and remembers it; a failed delete keeps the selection and reads the lists again', async () => {
    const page = await opened();
    page.confirmingDelete = true;
    host.fail('delete_format_profile', 'profile in use');
    await page.deleteProfile();
    await settled();
    expect(toasts()).toEqual(['error: Deleting the profile failed: profile in use']);
    expect([page.selectedId, page.confirmingDelete]).toEqual([2, false]);
    expect(commands()).toEqual(['delete_format_profile', 'get_format_profiles', 'get_format_pages', 'list_page_exclusions']);
    expect(page.pane.typeset).toBe(1);

    host.calls = [];
    host.on('delete_format_profile', (a) => {
      profiles = profiles.filter((p) => p.id !== a.id);
      return null;
    });
    page.confirmingDelete = true;
    await page.deleteProfile();
    expect([page.selectedId, page.confirmingDelete, page.pane.typeset]).toEqual([1, false, 2]);
    await vi.waitFor(() => expect(settings.get('format_active_profile:7')).toBe('1'));
  });

  it('the only profile is not deleted', async () => {
    profiles = [profile(1, 'Paperback')];
    const page = await opened();
    await page.deleteProfile();
    expect(commands()).toEqual([]);
  });

  it('creates blank or from a source; a failed creation keeps the dialog and the selection', async () => {
    let nextId = 10;
    host.on('add_format_profile', () => nextId++).on('duplicate_format_profile', () => nextId++);
    const page = await opened();

    page.openNew();
    page.newName = '   ';
    await page.createProfile();
    expect(commands()).toEqual([]);

    page.newName = ' Mass Market ';
    page.newTarget = 'ebook';
    await page.createProfile();
    expect(host.callsOf('add_format_profile')).toEqual([{ name: 'Mass Market', targetType: 'ebook', trimWidthIn: 6, trimHeightIn: 9 }]);
    expect([page.newOpen, page.selectedId]).toEqual([false, 10]);

    page.openNew();
    page.newName = 'Copy';
    page.newSource = '3';
    await page.createProfile();
    expect(host.callsOf('duplicate_format_profile')).toEqual([{ sourceId: 3, newName: 'Copy' }]);
    expect(page.selectedId).toBe(11);

    host.fail('add_format_profile', 'disk full');
    page.openNew();
    page.newName = 'Broken';
    await page.createProfile();
    expect([page.newOpen, page.selectedId]).toEqual([true, 11]);
    expect(toasts()).toEqual(['error: Creating the profile failed: disk full']);
  });

  it('a created profile stays selected when reading the pages after it fails', async () => {
    host.on('add_format_profile', () => 10);
    const page = await opened();
    host.fail('get_format_pages', 'database is locked');
    page.openNew();
    page.newName = 'Fresh';
    await page.createProfile();
    expect([page.newOpen, page.selectedId]).toEqual([false, 10]);
    expect(toasts()).toEqual(['error: Reading the pages failed: database is locked']);
    // Typeset all the same, after the failure was told.
    expect(page.pane.typeset).toBe(2);
  });

  it('a rename sends once, sends nothing when the name is unchanged or Escape is pressed, and ends on failure', async () => {
    host.on('update_format_profile', () => null);
    const page = await opened();
    const key = (k: string) => page.renameKey(new KeyboardEvent('keydown', { key: k }));

    page.startRename();
    page.renameText = '  ';
    key('Enter');
    await page.commitRename(); // the blur that follows
    expect(host.callsOf('update_format_profile')).toEqual([]);

    page.startRename();
    page.renameText = 'Kindle';
    key('Escape');
    await page.commitRename();
    expect([page.renaming, host.callsOf('update_format_profile')]).toEqual([false, []]);

    page.startRename();
    page.renameText = 'Kindle';
    key('Enter');
    await page.commitRename();
    await vi.waitFor(() => expect(page.renaming).toBe(false));
    expect(host.callsOf('update_format_profile').map((a) => [a.id, a.name])).toEqual([[2, 'Kindle']]);

    host.fail('update_format_profile', 'name taken');
    page.startRename();
    page.renameText = 'Other';
    await page.commitRename();
    expect(page.renaming).toBe(false);
    expect(toasts()).toEqual(['error: Renaming the profile failed: name taken']);
  });

  it('a paste onto the copied profile itself sends nothing; a failed paste keeps the editor as it was', async () => {
    host.on('paste_format_profile_settings', () => null);
    const page = await opened();
    page.copySettings();
    expect(page.selfPaste).toBe(true);
    await page.pasteSettings();
    expect(host.callsOf('paste_format_profile_settings')).toEqual([]);

    page.selectProfile(1);
    expect(page.selfPaste).toBe(false);
    host.fail('paste_format_profile_settings', 'profile gone');
    await page.pasteSettings();
    expect(page.generation).toBe(0);

    host.on('paste_format_profile_settings', () => null);
    await page.pasteSettings();
    expect(page.generation).toBe(1);
    expect(host.callsOf('paste_format_profile_settings').at(-1)?.targetId).toBe(1);
    expect(toasts().filter((t) => !t.startsWith('success'))).toEqual(['info: Cannot paste a profile onto itself', 'error: Paste failed: profile gone']);
  });
});

describe('typesetting', () => {
  it('typesets again on coming back to the page, not on its first opening, nor while it loads', async () => {
    const page = await opened();
    page.navigated();
    expect(page.pane.typeset).toBe(1);
    page.navigated();
    expect(page.pane.typeset).toBe(2);
    page.loading = true;
    page.navigated();
    expect(page.pane.typeset).toBe(2);
  });

  it('choosing the selected profile again neither remembers nor typesets', async () => {
    const page = await opened();
    page.pickerOpen = true;
    page.selectProfile(2);
    expect([page.pickerOpen, page.pane.typeset, commands()]).toEqual([false, 1, []]);
    page.selectProfile(3);
    expect(page.pane.typeset).toBe(2);
    await vi.waitFor(() => expect(settings.get('format_active_profile:7')).toBe('3'));
  });
});
