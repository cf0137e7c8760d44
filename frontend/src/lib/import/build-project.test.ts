// Building the project through the command client against a recording host:
// the order of the commands, the file names, a refused existing file, and a
// retry after a failure that touches only the file this window made.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { projectExistsMessage } from '$lib/projects';
import { SETTINGS_FILE } from '$lib/settings';
import { FakeHost, Refusal } from '$lib/testing/fake-host';
import { buildProject, importFailedMessage, NO_PROJECTS_DIR, projectCommands, type BuildProgress } from './build-project';
import type { ImportBlock, ImportBreak } from './import-model';

const FOLDER = '/home/ann/Novels';
let host: FakeHost;
let nextId: number;
let chapters: Array<{ id: number }>;

const block = (text: string, isHeading = false): ImportBlock => ({
  text,
  runs: text ? [{ text, bold: false, italic: false, underline: false, strike: false, superscript: false, subscript: false }] : [],
  style: isHeading ? 'Heading1' : 'Normal',
  pageBreakBefore: false,
  isHeading
});
const blocks = [block('One', true), block('First text.'), block('Two', true), block('Second text.')];
const breaks: ImportBreak[] = [
  { blockIndex: 2, source: 'heading', title: 'Two' },
  { blockIndex: 0, source: 'heading', title: 'One' }
];

function progress() {
  const seen: string[] = [];
  const made: string[] = [];
  const ui: BuildProgress = {
    status: (t) => seen.push(t),
    progress: (done, total) => seen.push(`${done}/${total}`),
    refresh: async () => {},
    fileMade: (f) => made.push(f)
  };
  return { ui, seen, made };
}

const appCommands = () => host.calls.map((c) => c.command).filter((c) => !c.startsWith('plugin:') && c !== 'ensure_app_data_dir');

beforeEach(() => {
  host = new FakeHost().install();
  host.files.set(SETTINGS_FILE, JSON.stringify({ projectsDir: FOLDER }));
  nextId = 10;
  chapters = [];
  host
    .on('open_project', (a) => {
      host.files.set(a.filepath as string, '');
      return null;
    })
    .on('get_active_book', () => ({ id: 1, title: 'made from the file name', sort_order: 0 }))
    .on('rename_book', () => null)
    .on('get_chapters', () => chapters)
    .on('delete_chapter', () => null)
    .on('add_chapter', () => nextId++)
    .on('update_chapter_content', () => null);
});

afterEach(() => vi.unstubAllGlobals());

describe('building the project', () => {
  it('opens the new file, then adds and fills the chapters in block order', async () => {
    const { ui, seen, made } = progress();
    expect(await buildProject('My Novel: Part 2!', breaks, blocks, null, projectCommands, ui)).toBe('my-novel-part-2.qwl');
    expect(host.callsOf('open_project')).toEqual([{ filepath: `${FOLDER}/my-novel-part-2.qwl` }]);
    expect(appCommands()).toEqual([
      'open_project',
      'get_active_book',
      'rename_book',
      'get_chapters',
      'add_chapter',
      'update_chapter_content',
      'add_chapter',
      'update_chapter_content'
    ]);
    // The book is called what was typed; only the file name is made from it.
    expect(host.callsOf('rename_book')).toEqual([{ bookId: 1, title: 'My Novel: Part 2!' }]);
    expect(host.callsOf('add_chapter')).toEqual([{ title: 'One' }, { title: 'Two' }]);
    const stored = host.callsOf('update_chapter_content');
    expect(stored.map((a) => a.id)).toEqual([10, 11]);
    expect(stored.every((a) => Array.isArray(a.content) && (a.content as number[]).length > 0)).toBe(true);
    expect(seen).toEqual(['Creating project…', '0/2', 'One', '1/2', 'Two', '2/2', 'Done!']);
    expect(made).toEqual(['my-novel-part-2.qwl']);
  });

  it('names a title without a letter or digit by the first free "untitled" name', async () => {
    expect(await buildProject('  Москва ', breaks, blocks, null, projectCommands, progress().ui)).toBe('untitled.qwl');
    expect(await buildProject('***', breaks, blocks, null, projectCommands, progress().ui)).toBe('untitled-2.qwl');
    expect(host.callsOf('open_project').map((a) => a.filepath)).toEqual([`${FOLDER}/untitled.qwl`, `${FOLDER}/untitled-2.qwl`]);
    expect(host.callsOf('rename_book').map((a) => a.title)).toEqual(['Москва', '***']);
  });

  it('refuses an existing project and never opens it', async () => {
    host.files.set(`${FOLDER}/my-novel.qwl`, 'the writer’s work');
    const failure = await buildProject('My Novel', breaks, blocks, null, projectCommands, progress().ui).catch((e) => e);
    expect(importFailedMessage(failure)).toBe(`Import failed: ${projectExistsMessage('my-novel.qwl')}`);
    expect(host.callsOf('open_project')).toEqual([]);
    expect(host.files.get(`${FOLDER}/my-novel.qwl`)).toBe('the writer’s work');
  });

  it('fails without a projects folder before any command', async () => {
    host.files.set(SETTINGS_FILE, JSON.stringify({}));
    const failure = await buildProject('Novel', breaks, blocks, null, projectCommands, progress().ui).catch((e) => e);
    expect(importFailedMessage(failure)).toBe(`Import failed: Error: ${NO_PROJECTS_DIR}`);
    expect(appCommands()).toEqual([]);
  });

  it('after a failure mid-build, a retry reopens only its own file and clears it first', async () => {
    let failNext = true;
    host.on('update_chapter_content', () => {
      if (failNext && host.callsOf('update_chapter_content').length === 2) throw new Refusal('database is locked');
      return null;
    });
    const first = progress();
    const failure = await buildProject('Salt', breaks, blocks, null, projectCommands, first.ui).catch((e) => e);
    expect(importFailedMessage(failure)).toBe('Import failed: database is locked');
    expect(first.made).toEqual(['salt.qwl']);

    // The window keeps the name of the file it made: that one counts as free.
    failNext = false;
    chapters = [{ id: 10 }, { id: 11 }];
    host.calls = [];
    expect(await buildProject('Salt', breaks, blocks, 'salt.qwl', projectCommands, progress().ui)).toBe('salt.qwl');
    expect(host.callsOf('open_project')).toEqual([{ filepath: `${FOLDER}/salt.qwl` }]);
    expect(host.callsOf('delete_chapter')).toEqual([{ id: 10 }, { id: 11 }]);
    expect(host.callsOf('rename_book')).toEqual([{ bookId: 1, title: 'Salt' }]);
    // Another title is a new file, and another window's file is still refused.
    host.files.set(`${FOLDER}/pepper.qwl`, '');
    await expect(buildProject('Pepper', breaks, blocks, 'salt.qwl', projectCommands, progress().ui)).rejects.toBe(
      projectExistsMessage('pepper.qwl')
    );
  });
});
