// @vitest-environment happy-dom
// The home page's manuscripts: covers and titles read from each file, the
// writer's order with files added later, the typed confirmation of a
// deletion, and the kept failure of the last automatic backup.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

import { FakeHost } from '$lib/testing/fake-host';
import { listProjects, projectEntry } from '$lib/projects';
import { SETTINGS_FILE } from '$lib/settings';
import DeleteProjectDialog from './DeleteProjectDialog.svelte';
import { backupFailureText, parseBackupFailure, readBackupFailure } from '$lib/home/backup-warning';
import { homeDeleteConfirmed, readProjectCards, releaseCovers, saveProjectOrder, shownTitle } from '$lib/home/projects-view';

let host: FakeHost;
let urls: string[];
let revoked: string[];

beforeEach(() => {
  host = new FakeHost().install();
  urls = [];
  revoked = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const url = `blob:cover-${++n}`;
    urls.push(url);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
});

afterEach(() => {
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('project cards', () => {
  it('read every file for cover and title; failures leave the card as listed', async () => {
    const entries = ['a.qwl', 'saga.qwl', 'broken.qwl', 'plain.qwl'].map((name) => projectEntry('/p', { name })!);
    host
      .on('get_project_cover_by_path', (a) => {
        if (a.filepath === '/p/a.qwl') return { data: [137, 80, 78, 71], mime_type: 'image/png' };
        if (a.filepath === '/p/saga.qwl') return { data: [], mime_type: 'image/png' };
        if (a.filepath === '/p/broken.qwl') throw 'file is not a database';
        return null;
      })
      .on('get_project_book_title_by_path', (a) => {
        if (a.filepath === '/p/a.qwl') return { title: 'A Winter Tale', book_count: 1 };
        if (a.filepath === '/p/saga.qwl') return { title: 'The Saltmarsh Saga', book_count: 3 };
        if (a.filepath === '/p/broken.qwl') throw 'file is not a database';
        return { title: null, book_count: 1 };
      });
    const cards = await readProjectCards(entries);
    expect(cards.map((c) => [c.filename, c.coverUrl, shownTitle(c), c.isSeries])).toEqual([
      ['a.qwl', 'blob:cover-1', 'A Winter Tale', false],
      ['saga.qwl', null, 'The Saltmarsh Saga', true],
      ['broken.qwl', null, 'broken', false],
      ['plain.qwl', null, 'plain', false]
    ]);
    releaseCovers(cards);
    expect(revoked).toEqual(['blob:cover-1']);
    expect(cards[0].coverUrl).toBeNull();
  });

  it('the order after a drop is saved, and a file added later comes first', async () => {
    host.files.set(SETTINGS_FILE, JSON.stringify({ projectsDir: '/p', projectOrder: ['b.qwl', 'a.qwl'] }));
    host.folders.set('/p', [{ name: 'a.qwl' }, { name: 'b.qwl' }, { name: 'c.qwl' }]);
    const listed = await listProjects();
    expect(listed.map((e) => e.filename)).toEqual(['c.qwl', 'b.qwl', 'a.qwl']);
    // The writer drags c to the end.
    await saveProjectOrder([listed[1], listed[2], listed[0]]);
    expect(JSON.parse(host.files.get(SETTINGS_FILE)!)).toEqual({ projectsDir: '/p', projectOrder: ['b.qwl', 'a.qwl', 'c.qwl'] });
    // A new file copied into the folder shows before the placed ones.
    host.folders.set('/p', [{ name: 'a.qwl' }, { name: 'b.qwl' }, { name: 'c.qwl' }, { name: 'new.qwl' }]);
    expect((await listProjects()).map((e) => e.filename)).toEqual(['new.qwl', 'b.qwl', 'a.qwl', 'c.qwl']);
  });
});

describe('delete confirmation', () => {
  it.each([
    ['delete', true],
    ['DELETE', true],
    ['Delete', true],
    [' delete', false],
    ['delete ', false],
    ['delet', false],
    ['', false]
  ])('%j confirms: %s', (text, ok) => {
    expect(homeDeleteConfirmed(text)).toBe(ok);
  });

  it('the button and Enter act only on the typed word; Cancel clears and closes', async () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    const ondelete = vi.fn(async () => {});
    const onclose = vi.fn();
    const dialog = mount(DeleteProjectDialog, { target, props: { title: 'my-novel', ondelete, onclose } });
    flushSync();
    expect(target.querySelector('h2')?.textContent).toBe('Delete project');
    expect(target.querySelector('.body p')?.textContent).toBe(
      'This will permanently delete "my-novel" and all its contents. This cannot be undone.'
    );
    const field = target.querySelector<HTMLInputElement>('#delete-project-field')!;
    const button = [...target.querySelectorAll('button')].find((b) => b.textContent === 'Delete project')!;
    const type = (text: string) => {
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      flushSync();
    };
    const enter = () => field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    for (const text of ['', 'del', 'delete please', ' delete']) {
      type(text);
      expect(button.disabled, text).toBe(true);
      enter();
    }
    expect(ondelete).not.toHaveBeenCalled();
    type('Delete');
    expect(button.disabled).toBe(false);
    enter();
    await vi.waitFor(() => expect(ondelete).toHaveBeenCalledTimes(1));
    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Cancel')!.click();
    expect(onclose).toHaveBeenCalledTimes(1);
    unmount(dialog);
  });

  it('a failed deletion keeps the dialog open with the reason', async () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    const onclose = vi.fn();
    const dialog = mount(DeleteProjectDialog, {
      target,
      props: { title: 'x', ondelete: () => Promise.reject('failed to delete /p/x.qwl: Permission denied'), onclose }
    });
    flushSync();
    const field = target.querySelector<HTMLInputElement>('#delete-project-field')!;
    field.value = 'delete';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Delete project')!.click();
    await vi.waitFor(() => {
      flushSync();
      expect(target.querySelector('.failure')?.textContent).toBe(
        'The project could not be deleted: failed to delete /p/x.qwl: Permission denied'
      );
    });
    expect(onclose).not.toHaveBeenCalled();
    unmount(dialog);
  });
});

describe('backup failure', () => {
  it('reads the kept failure, none without one and none when no project is open', async () => {
    host.on('get_project_setting', () => JSON.stringify({ at: '2026-03-09-07-05-00', error: 'vacuum into failed: disk I/O error' }));
    expect(await readBackupFailure()).toEqual({ at: '2026-03-09-07-05-00', error: 'vacuum into failed: disk I/O error' });
    host.on('get_project_setting', () => null);
    expect(await readBackupFailure()).toBeNull();
    host.fail('get_project_setting', 'No project open');
    expect(await readBackupFailure()).toBeNull();
  });

  it.each([
    ['', null],
    ['{"at":"2026-03-09-07-05-00","error":"mkdir failed: Permission denied"}', { at: '2026-03-09-07-05-00', error: 'mkdir failed: Permission denied' }],
    ['{"error":""}', { at: null, error: 'unknown error' }],
    ['not json', { at: null, error: 'not json' }]
  ])('%j reads as %j', (text, failure) => {
    expect(parseBackupFailure(text)).toEqual(failure);
  });

  it('tells the time in the local zone', () => {
    const text = backupFailureText({ at: '2026-03-09-23-30-00', error: 'disk full' }, 'my-novel', 'en-GB');
    const local = new Date(Date.UTC(2026, 2, 9, 23, 30, 0)).toLocaleString('en-GB', { dateStyle: 'medium', timeStyle: 'short' });
    expect(text).toBe(`The last automatic backup of “my-novel” failed on ${local}: disk full`);
    expect(backupFailureText({ at: null, error: 'disk full' })).toBe('The last automatic backup failed: disk full');
  });
});
