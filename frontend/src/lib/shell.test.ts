// The page's client of the shell's modules: the names and argument objects
// it sends, and how events reach the listeners of this document.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import * as shell from './shell';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  shell.resetEventsForTests();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('module commands', () => {
  it('travel as plugin:<module>|<command> with one argument object', async () => {
    host.files.set('settings.json', '{}');
    host.folders.set('/p', []);
    host.on('plugin:opener|open_url', () => null).on('plugin:opener|reveal_item_in_dir', () => null);
    host.on('plugin:process|exit', () => null).on('plugin:process|restart', () => null);
    host.on('plugin:fs|write_file', () => null);
    await shell.readTextFile('settings.json', 'AppData');
    await shell.writeTextFile('settings.json', '{}', 'AppData');
    await shell.writeFile('/home/ann/out.docx', new Uint8Array([80, 75]));
    await shell.readDir('/p');
    await shell.exists('/p/a.qwl');
    await shell.openUrl('https://example.org/');
    await shell.revealItemInDir('/p/backups');
    await shell.closeWindow();
    await shell.minimizeWindow('pacing-2');
    await shell.exitApp();
    await shell.restartApp();
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:fs|read_text_file', { path: 'settings.json', baseDir: 'AppData' }],
      ['plugin:fs|write_text_file', { path: 'settings.json', baseDir: 'AppData', contents: '{}' }],
      ['plugin:fs|write_file', { path: '/home/ann/out.docx', data: [80, 75] }],
      ['plugin:fs|read_dir', { path: '/p' }],
      ['plugin:fs|exists', { path: '/p/a.qwl' }],
      ['plugin:opener|open_url', { url: 'https://example.org/' }],
      ['plugin:opener|reveal_item_in_dir', { path: '/p/backups' }],
      ['plugin:window|close', {}],
      ['plugin:window|minimize', { label: 'pacing-2' }],
      ['plugin:process|exit', { code: 0 }],
      ['plugin:process|restart', {}]
    ]);
  });

  it('do not pass through the command client, so their failures raise no damage warning', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.fail('plugin:fs|read_dir', 'database disk image is malformed');
    await expect(shell.readDir('/p')).rejects.toBe('database disk image is malformed');
    expect(error).not.toHaveBeenCalled();
  });

  it('the current window is the host descriptor\'s label, else main', () => {
    expect(shell.currentWindowLabel()).toBe('main');
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'desktop', ipcBase: '', label: 'readability-5' } });
    expect(shell.currentWindowLabel()).toBe('readability-5');
    expect(shell.isMainWindow()).toBe(false);
    vi.stubGlobal('window', { __QWL_HOST__: { kind: 'desktop', ipcBase: '', label: '' } });
    expect(shell.isMainWindow()).toBe(true);
  });
});

describe('dialogs', () => {
  // [dialog answer, path given back]
  const answers: [unknown, string | null][] = [
    ['/home/ann/Novels', '/home/ann/Novels'],
    [['/home/ann/a.docx'], '/home/ann/a.docx'],
    [null, null],
    ['', null],
    [[], null]
  ];
  it.each(answers)('an open dialog answering %j gives %j', async (answer, path) => {
    host.dialogAnswers = [answer];
    expect(await shell.openDialog({ directory: true, title: 'Choose where to store your projects' })).toBe(path);
    expect(host.callsOf('plugin:dialog|open')[0]).toEqual({
      directory: true,
      title: 'Choose where to store your projects',
      multiple: false
    });
  });

  it('a question is true only when its first button was chosen', async () => {
    host.dialogAnswers = ['Ok', 'Cancel', 'Delete', 'Keep', 'Ok', null];
    expect(await shell.confirm('Sure?')).toBe(true);
    expect(await shell.confirm('Sure?')).toBe(false);
    expect(await shell.confirm('Delete it?', { okLabel: 'Delete', cancelLabel: 'Keep', kind: 'warning', title: 'Delete' })).toBe(true);
    expect(await shell.confirm('Delete it?', { okLabel: 'Delete', cancelLabel: 'Keep' })).toBe(false);
    expect(await shell.confirm('Delete it?', { okLabel: 'Delete' })).toBe(false);
    expect(await shell.confirm('Sure?')).toBe(false);
    const asked = host.callsOf('plugin:dialog|message');
    expect(asked[0]).toEqual({ message: 'Sure?', kind: 'info', okLabel: 'Ok', cancelLabel: 'Cancel' });
    expect(asked[2]).toEqual({ message: 'Delete it?', title: 'Delete', kind: 'warning', okLabel: 'Delete', cancelLabel: 'Keep' });
  });
});

describe('events', () => {
  it('reach the listeners of their name until they stop listening', async () => {
    const heard: unknown[] = [];
    const stopA = await shell.listen('library-changed', (p) => heard.push(['a', p]));
    await shell.listen('library-changed', (p) => heard.push(['b', p]));
    await shell.listen('projects-changed', (p) => heard.push(['c', p]));
    shell.deliverEventForTests('library-changed', { id: 'user:4' });
    stopA();
    stopA();
    shell.deliverEventForTests('library-changed', { id: 'user:5' });
    shell.deliverEventForTests('navigate-to-position', { chapterId: 1 });
    expect(heard).toEqual([
      ['a', { id: 'user:4' }],
      ['b', { id: 'user:4' }],
      ['b', { id: 'user:5' }]
    ]);
    expect(host.callsOf('plugin:event|listen')).toEqual([
      { event: 'library-changed' },
      { event: 'library-changed' },
      { event: 'projects-changed' }
    ]);
    await flush();
    expect(host.callsOf('plugin:event|unlisten')).toEqual([{ event: 'library-changed', id: 1 }]);
  });

  it('a listener the shell refuses is never called', async () => {
    host.fail('plugin:event|listen', 'Command plugin:event|listen not allowed by ACL');
    const handler = vi.fn();
    await expect(shell.listen('projects-changed', handler)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    shell.deliverEventForTests('projects-changed', { filename: 'a.qwl' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('a component destroyed before its listener was registered never hears the event', async () => {
    const handler = vi.fn();
    const stop = shell.listenWhileMounted('projects-changed', handler);
    stop();
    await flush();
    shell.deliverEventForTests('projects-changed', { filename: 'a.qwl' });
    expect(handler).not.toHaveBeenCalled();
    expect(host.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('a failing handler does not keep the event from the others', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const second = vi.fn();
    await shell.listen('library-changed', () => {
      throw new Error('boom');
    });
    await shell.listen('library-changed', second);
    shell.deliverEventForTests('library-changed', { id: 'seed:1' });
    expect(second).toHaveBeenCalledWith({ id: 'seed:1' });
  });
});
