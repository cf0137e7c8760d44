// The projects folder: the list of project files in the writer's order, file
// names made from titles, and new projects that never open an existing file.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeHost } from '$lib/testing/fake-host';
import {
  createProject,
  getProjectOrder,
  getProjectsDir,
  listProjects,
  orderProjects,
  projectEntry,
  projectExistsMessage,
  projectFileProblem,
  projectFilePath,
  projectFileStem,
  ProjectsFolderError,
  setProjectOrder,
  setProjectsDir,
  type ProjectEntry
} from './projects';
import { SETTINGS_FILE } from './settings';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost().install();
  host.on('open_project', () => null).on('add_chapter', () => 1);
});

afterEach(() => vi.unstubAllGlobals());

const settings = (value: object) => host.files.set(SETTINGS_FILE, JSON.stringify(value));
const entries = (names: string[]) => names.map((n) => projectEntry('/p', { name: n })!);
const titles = (list: ProjectEntry[]) => list.map((e) => e.title);

describe('project order', () => {
  // [file names in the folder, projectOrder, titles in the order shown]
  const cases: [string[], unknown, string[]][] = [
    [['b.qwl', 'c.qwl', 'a.qwl'], undefined, ['a', 'b', 'c']],
    [['a.qwl', 'b.qwl', 'c.qwl'], ['b.qwl', 'a.qwl'], ['c', 'b', 'a']],
    [['a.qwl', 'b.qwl', 'c.qwl'], [], ['a', 'b', 'c']],
    [['a.qwl', 'b.qwl', 'c.qwl'], 'b.qwl', ['a', 'b', 'c']],
    [['a.qwl', 'b.qwl', 'c.qwl'], { 0: 'c.qwl' }, ['a', 'b', 'c']],
    // Names of files that are gone are passed over.
    [['a.qwl', 'b.qwl'], ['gone.qwl', 'b.qwl', 'a.qwl'], ['b', 'a']],
    // A name listed twice keeps its first place.
    [['a.qwl', 'b.qwl', 'c.qwl'], ['c.qwl', 'a.qwl', 'c.qwl'], ['b', 'c', 'a']],
    // New files come first, in title order.
    [['z.qwl', 'm.qwl', 'a.qwl', 'new.qwl'], ['z.qwl', 'a.qwl', 'm.qwl'], ['new', 'z', 'a', 'm']]
  ];
  it.each(cases)('%j with order %j shows %j', (names, order, shown) => {
    expect(titles(orderProjects(entries(names), order))).toEqual(shown);
  });

  it('sorts titles with the locale comparison', () => {
    expect(titles(orderProjects(entries(['b.qwl', 'Apple.qwl', 'apple.qwl', 'Écrin.qwl', 'zed.qwl']), null))).toEqual(
      ['apple', 'Apple', 'b', 'Écrin', 'zed']
    );
  });
});

describe('listProjects', () => {
  it('lists the .qwl files of the folder with their path and first-".qwl" title', async () => {
    settings({ projectsDir: '/home/ann/Novels' });
    host.folders.set('/home/ann/Novels', [
      { name: 'b.qwl' },
      { name: 'Notes.QWL' },
      { name: 'a.qwl.qwl' },
      { name: 'draft.qwl.bak' },
      { name: 'backups', isDirectory: true },
      { name: 'folder.qwl', isDirectory: true },
      { name: 'b.qwl-wal' }
    ]);
    expect(await listProjects()).toEqual([
      { id: 'a.qwl.qwl', filename: 'a.qwl.qwl', filepath: '/home/ann/Novels/a.qwl.qwl', title: 'a.qwl' },
      { id: 'b.qwl', filename: 'b.qwl', filepath: '/home/ann/Novels/b.qwl', title: 'b' }
    ]);
    expect(host.callsOf('plugin:fs|read_dir')).toEqual([{ path: '/home/ann/Novels' }]);
  });

  it('applies the stored order', async () => {
    settings({ projectsDir: '/p', projectOrder: ['b.qwl', 'a.qwl'] });
    host.folders.set('/p', [{ name: 'a.qwl' }, { name: 'b.qwl' }, { name: 'c.qwl' }]);
    expect(titles(await listProjects())).toEqual(['c', 'b', 'a']);
  });

  it('is empty without a projects folder, and reads no folder', async () => {
    settings({ projectsDir: '' });
    expect(await listProjects()).toEqual([]);
    host.files.delete(SETTINGS_FILE);
    expect(await listProjects()).toEqual([]);
    expect(host.callsOf('plugin:fs|read_dir')).toHaveLength(0);
  });

  it('says so when the folder cannot be read, instead of listing nothing', async () => {
    settings({ projectsDir: '/media/usb/Novels' });
    host.folders.set('/media/usb/Novels', 'forbidden path: /media/usb/Novels');
    const error = await listProjects().catch((e) => e);
    expect(error).toBeInstanceOf(ProjectsFolderError);
    expect(error.message).toBe('The projects folder /media/usb/Novels could not be read: forbidden path: /media/usb/Novels');
    expect(error.folder).toBe('/media/usb/Novels');
    expect(error.reasonText).toBe('forbidden path: /media/usb/Novels');
  });

  it('passes a failure to read the settings on', async () => {
    host.fail('ensure_app_data_dir', 'unknown path');
    await expect(listProjects()).rejects.toBe('unknown path');
  });
});

describe('projects folder helpers', () => {
  it('read and change projectsDir and projectOrder by read-modify-write', async () => {
    settings({ uiScale: 1.1, projectOrder: 'not a list' });
    expect(await getProjectsDir()).toBeNull();
    expect(await getProjectOrder()).toEqual([]);
    await setProjectsDir('/home/ann/Novels');
    await setProjectOrder(['b.qwl', 'a.qwl']);
    expect(await getProjectsDir()).toBe('/home/ann/Novels');
    expect(await getProjectOrder()).toEqual(['b.qwl', 'a.qwl']);
    expect(host.files.get(SETTINGS_FILE)).toBe(
      '{\n  "uiScale": 1.1,\n  "projectOrder": [\n    "b.qwl",\n    "a.qwl"\n  ],\n  "projectsDir": "/home/ann/Novels"\n}'
    );
  });
});

describe('the project file a page address names', () => {
  // [file name from the address, path, or null when it is refused]
  const cases: [string, string | null][] = [
    ['my-novel.qwl', '/home/ann/Novels/my-novel.qwl'],
    ['My Novel (draft 2).qwl', '/home/ann/Novels/My Novel (draft 2).qwl'],
    ['..draft.qwl', '/home/ann/Novels/..draft.qwl'],
    ['../escape.qwl', null],
    ['../../etc/x.qwl', null],
    ['sub/inner.qwl', null],
    // A backslash is no separator here: such a name is a file in the folder.
    ['a\\b.qwl', '/home/ann/Novels/a\\b.qwl'],
    ['nul\0.qwl', null],
    ['..', null],
    ['.', null],
    ['', null]
  ];
  it.each(cases)('%j gives %j', (name, path) => {
    if (path === null) expect(() => projectFilePath('/home/ann/Novels', name)).toThrow(`"${name}" is not the name of a file in your projects folder.`);
    else expect(projectFilePath('/home/ann/Novels', name)).toBe(path);
  });
});

describe('projectFileProblem', () => {
  it.each([
    ['a file', { name: 'n.qwl' }, null],
    ['a link to a file', { name: 'n.qwl', isSymlink: true }, null],
    ['nothing', { name: 'other.qwl' }, 'This manuscript is no longer at /p/n.qwl.'],
    ['a link that leads nowhere', { name: 'n.qwl', isSymlink: true, isFile: false }, 'This manuscript is no longer at /p/n.qwl.'],
    ['a folder', { name: 'n.qwl', isDirectory: true }, '/p/n.qwl is a folder, not a manuscript file.'],
    ['a pipe', { name: 'n.qwl', isFile: false }, '/p/n.qwl is not a file a manuscript can be kept in.']
  ])('%s at the name', async (_, entry, expected) => {
    host.folders.set('/p', [entry]);
    expect(await projectFileProblem('/p', 'n.qwl')).toBe(expected);
    expect(host.callsOf('open_project')).toHaveLength(0);
  });

  it('passes a folder that cannot be read on, and refuses names that leave the folder unread', async () => {
    host.folders.set('/p', 'forbidden path: /p');
    await expect(projectFileProblem('/p', 'n.qwl')).rejects.toBe('forbidden path: /p');
    await expect(projectFileProblem('/p', '../n.qwl')).rejects.toMatch('is not the name of a file');
    expect(host.callsOf('plugin:fs|read_dir')).toHaveLength(1);
  });
});

describe('file names from titles', () => {
  const cases: [string, string][] = [
    ['My First Novel!', 'my-first-novel'],
    ['  Hello   World  ', 'hello-world'],
    ['A--B__C', 'a-b-c'],
    ['-x-', 'x'],
    ['2024: A Year', '2024-a-year'],
    ['Ünïcode Tale', 'n-code-tale'],
    ['Café', 'caf'],
    ['***', ''],
    ['日本語', ''],
    ['', ''],
    ['The End.', 'the-end']
  ];
  it.each(cases)('%j gives %j', (title, stem) => expect(projectFileStem(title)).toBe(stem));
});

describe('createProject', () => {
  beforeEach(() => settings({ projectsDir: '/home/ann/Novels' }));

  it('makes the file, then its first chapter, and resolves to the file name', async () => {
    expect(await createProject('My First Novel!')).toBe('my-first-novel.qwl');
    const order = host.calls.map((c) => c.command).filter((c) => !c.startsWith('plugin:fs|read') && c !== 'ensure_app_data_dir');
    expect(order).toEqual(['plugin:fs|exists', 'open_project', 'add_chapter']);
    expect(host.callsOf('plugin:fs|exists')).toEqual([{ path: '/home/ann/Novels/my-first-novel.qwl' }]);
    expect(host.callsOf('open_project')).toEqual([{ filepath: '/home/ann/Novels/my-first-novel.qwl' }]);
    expect(host.callsOf('add_chapter')).toEqual([{ title: 'Chapter 1' }]);
  });

  it('refuses a title whose file exists, and leaves that project alone', async () => {
    host.files.set('/home/ann/Novels/my-novel.qwl', '');
    await expect(createProject('My Novel')).rejects.toBe(projectExistsMessage('my-novel.qwl'));
    expect(projectExistsMessage('my-novel.qwl')).toBe(
      'A project file named "my-novel.qwl" already exists in your projects folder. Choose a different title.'
    );
    expect(host.callsOf('open_project')).toHaveLength(0);
    expect(host.callsOf('add_chapter')).toHaveLength(0);
  });

  it('names a title without letters or digits "untitled", then "untitled-2" and on', async () => {
    expect(await createProject('***')).toBe('untitled.qwl');
    host.files.set('/home/ann/Novels/untitled.qwl', '');
    expect(await createProject('日本語の物語')).toBe('untitled-2.qwl');
    host.files.set('/home/ann/Novels/untitled-2.qwl', '');
    expect(await createProject('!!!')).toBe('untitled-3.qwl');
    expect(host.callsOf('open_project').map((a) => a.filepath)).toEqual([
      '/home/ann/Novels/untitled.qwl',
      '/home/ann/Novels/untitled-2.qwl',
      '/home/ann/Novels/untitled-3.qwl'
    ]);
  });

  it('fails without a projects folder', async () => {
    settings({});
    await expect(createProject('Novel')).rejects.toBe('No projects directory set');
    expect(host.callsOf('open_project')).toHaveLength(0);
  });

  it('adds no chapter when the file could not be opened', async () => {
    host.fail('open_project', 'unable to open database file');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(createProject('Novel')).rejects.toBe('unable to open database file');
    expect(host.callsOf('add_chapter')).toHaveLength(0);
  });

  it('makes nothing when it cannot tell whether the file exists', async () => {
    host.fail('plugin:fs|exists', 'forbidden path: /home/ann/Novels/novel.qwl');
    await expect(createProject('Novel')).rejects.toBe('forbidden path: /home/ann/Novels/novel.qwl');
    expect(host.callsOf('open_project')).toHaveLength(0);
  });
});
