// @vitest-environment happy-dom
// Chapter branches over a headless chapter editor: the stored setting, the
// stamp, show and hide, the edit lock while hidden, pushing and discarding
// from the panel, the panel's rows, and a branch write that fails.
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ChapterEditor } from './chapter-editor';
import {
  EDIT_LOCK_TOAST,
  buildBranchChangeList,
  branchSettingValue,
  parseBranchSetting,
  type BranchChange,
  type BranchOptions,
  type BranchReport
} from './branch';
import { headlessEditor, loadNotation, notation, pressKey, typeText } from './testing';
import { STAMP_TITLE, branchBadge, branchButtonTitle, clipText, trackingBadge } from './branch-view';

const editors: ChapterEditor[] = [];
afterEach(() => {
  while (editors.length) editors.pop()!.destroy();
  vi.useRealTimers();
});

interface Harness {
  ed: ChapterEditor;
  store: Map<string, string>;
  writes: [string, string][];
  toasts: [string, string][];
  reports: BranchReport[];
  options: BranchOptions;
}

/** An editor of chapter 7 whose settings live in a map; `fail` makes writes (or reads) fail. */
async function chapter(start: string, stored?: string, fail: { write?: boolean; read?: boolean } = {}): Promise<Harness> {
  const store = new Map<string, string>();
  if (stored !== undefined) store.set('branch:7', stored);
  const writes: [string, string][] = [];
  const toasts: [string, string][] = [];
  const reports: BranchReport[] = [];
  const options: BranchOptions = {
    chapterId: 7,
    readSetting: async (key) => {
      if (fail.read) throw new Error('read failed');
      return store.get(key) ?? null;
    },
    writeSetting: async (key, value) => {
      writes.push([key, value]);
      if (fail.write) throw new Error('disk full');
      store.set(key, value);
      return null;
    },
    toast: (message, type) => toasts.push([message, type]),
    onbranchchange: (r) => reports.push(r)
  };
  const ed = headlessEditor({ branch: options });
  editors.push(ed);
  loadNotation(ed, start);
  await ed.branch!.load();
  return { ed, store, writes, toasts, reports, options };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const mode = (ed: ChapterEditor) => ed.editor.storage.trackChanges.mode;
const locked = (ed: ChapterEditor) => ed.editor.storage.branchLock.locked;

describe('the stored setting', () => {
  // [stored value, branch name or null, shown]
  const cases: [string | null, string | null, boolean][] = [
    [null, null, false],
    ['', null, false],
    ['not json', null, false],
    ['{}', null, false],
    ['[1,2]', null, false],
    ['{"name":""}', null, false],
    ['{"name":5}', null, false],
    ['{"name":"Pacing"}', 'Pacing', true],
    ['{"name":"Pacing","created_at":"2024-05-01T10:00:00.000Z","show":false}', 'Pacing', false],
    ['{"name":"Pacing","show":"false"}', 'Pacing', true],
    ['{"name":"Pacing","show":0}', 'Pacing', true]
  ];
  it.each(cases)('%j', (value, name, shown) => {
    const parsed = parseBranchSetting(value);
    expect(parsed?.branch.name ?? null).toBe(name);
    if (parsed) expect(parsed.show).toBe(shown);
  });

  it('is written with name, created_at and show in that order, or empty', () => {
    expect(branchSettingValue({ name: 'A', created_at: 'T' }, false)).toBe('{"name":"A","created_at":"T","show":false}');
    expect(branchSettingValue(null, true)).toBe('');
  });
});

describe('opening a chapter', () => {
  // [stored value, branch expected, shown, mode, locked]
  const cases: [string | undefined, string | null, boolean, string, boolean][] = [
    [undefined, null, false, 'edit', false],
    ['{"name":"Tighten","created_at":"x","show":true}', 'Tighten', true, 'suggest', false],
    ['{"name":"Tighten","created_at":"x","show":false}', 'Tighten', false, 'edit', true],
    ['{"name":"Tighten"}', 'Tighten', true, 'suggest', false],
    ['{}', null, false, 'edit', false],
    ['{"name": ', null, false, 'edit', false]
  ];
  it.each(cases)('with %j', async (stored, name, shown, expectedMode, expectedLock) => {
    const { ed, reports } = await chapter('Hello^', stored);
    expect(ed.branch!.branch?.name ?? null).toBe(name);
    expect(ed.branch!.show).toBe(shown);
    expect(mode(ed)).toBe(expectedMode);
    expect(locked(ed)).toBe(expectedLock);
    // The editor works whatever was stored.
    typeText(ed, ' there');
    expect(ed.editor.getText()).toBe('Hello there');
    // It reported once before reading the setting and once after.
    expect(reports[0]).toMatchObject({ chapterId: 7, branch: null, opened: false });
    expect(reports[1].branch?.name ?? null).toBe(name);
  });

  it('a setting that cannot be read leaves the chapter without a branch', async () => {
    const { ed } = await chapter('a[+b]c^', '{"name":"X"}', { read: true });
    expect(ed.branch!.branch).toBeNull();
    expect(ed.branch!.count).toBe(1);
  });

  it('tracked changes without a branch are counted, and listed once a branch is stamped', async () => {
    const { ed, reports } = await chapter('a[+new]b[-old]^', 'garbage');
    expect(ed.branch!.count).toBe(2);
    expect(reports.at(-1)!.changes).toEqual([]);
    ed.branch!.stamp('Rescue');
    expect(reports.at(-1)!.changes.map((c) => [c.type, c.text])).toEqual([
      ['insertion', 'new'],
      ['deletion', 'old']
    ]);
  });

  it('a read that completes after the chapter was left is discarded', async () => {
    let release: (value: string) => void = () => {};
    const reports: BranchReport[] = [];
    const ed = headlessEditor({
      branch: {
        chapterId: 7,
        readSetting: () => new Promise((r) => (release = r)),
        writeSetting: async () => null,
        toast: () => {},
        onbranchchange: (r) => reports.push(r)
      }
    });
    const loading = ed.branch!.load();
    ed.destroy();
    release('{"name":"Late","show":true}');
    await loading;
    expect(reports.every((r) => r.branch === null)).toBe(true);
  });
});

describe('stamping, showing and hiding', () => {
  it('an empty name stamps "Untitled branch", shown, and the page is told it opened', async () => {
    const { ed, writes, reports } = await chapter('Hello^');
    ed.branch!.openStamp();
    expect(ed.branch!.stampOpen).toBe(true);
    ed.branch!.stamp('   ');
    await settle();
    expect(ed.branch!.stampOpen).toBe(false);
    expect(writes).toHaveLength(1);
    const [key, value] = writes[0];
    expect(key).toBe('branch:7');
    expect(value).toMatch(/^\{"name":"Untitled branch","created_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","show":true\}$/);
    expect(reports.at(-1)).toMatchObject({ branch: { name: 'Untitled branch' }, opened: true });
    expect(mode(ed)).toBe('suggest');
    expect(ed.branch!.animated).toBe(true);
    typeText(ed, ' there');
    expect(notation(ed)).toBe('Hello[+ there]^');
  });

  it('a trimmed name is kept; cancelling stamps nothing', async () => {
    const { ed, writes } = await chapter('Hello^');
    ed.branch!.openStamp();
    ed.branch!.cancelStamp();
    expect(ed.branch!.branch).toBeNull();
    ed.branch!.stamp('  Tighten the pacing ');
    expect(ed.branch!.branch!.name).toBe('Tighten the pacing');
    await settle();
    expect(writes).toHaveLength(1);
  });

  it('the toolbar button stamps, then toggles, writing show each time', async () => {
    const { ed, store } = await chapter('Hello^');
    ed.branch!.toolbar();
    expect(ed.branch!.stampOpen).toBe(true);
    ed.branch!.stamp('B');
    ed.branch!.toolbar();
    await settle();
    expect(JSON.parse(store.get('branch:7')!).show).toBe(false);
    expect([mode(ed), locked(ed)]).toEqual(['edit', true]);
    ed.branch!.toolbar();
    await settle();
    expect(JSON.parse(store.get('branch:7')!).show).toBe(true);
    expect([mode(ed), locked(ed)]).toEqual(['suggest', false]);
  });

  it('a write that fails is said and the stored value is shown again', async () => {
    const { ed, toasts, store } = await chapter('Hello^', undefined, { write: true });
    ed.branch!.stamp('Lost');
    expect(ed.branch!.branch?.name).toBe('Lost');
    await settle();
    await settle();
    expect(toasts).toEqual([['Could not save the branch: disk full', 'error']]);
    // Nothing was stored, so the chapter has no branch after all.
    expect(store.has('branch:7')).toBe(false);
    expect(ed.branch!.branch).toBeNull();
    expect(mode(ed)).toBe('edit');
  });

  it('a write that fails after the chapter was left is still said', async () => {
    const { ed, toasts } = await chapter('Hello^', undefined, { write: true });
    ed.branch!.stamp('Left behind');
    editors.splice(editors.indexOf(ed), 1);
    ed.destroy();
    await settle();
    expect(toasts).toEqual([['Could not save the branch: disk full', 'error']]);
  });

  it('a failed hide goes back to the stored, shown branch', async () => {
    const h = await chapter('Hello^', '{"name":"Kept","created_at":"x","show":true}');
    h.options.writeSetting = async () => {
      throw new Error('read-only');
    };
    h.ed.branch!.toggle();
    expect(h.ed.branch!.show).toBe(false);
    await settle();
    await settle();
    expect(h.toasts.at(-1)).toEqual(['Could not save the branch: read-only', 'error']);
    expect(h.ed.branch!.show).toBe(true);
    expect(mode(h.ed)).toBe('suggest');
  });
});

describe('the edit lock while the branch is hidden', () => {
  const hidden = '{"name":"Hidden","created_at":"x","show":false}';

  it('refuses deleting over hidden inserted text, with one toast per 1.5 s', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-01T10:00:00Z'));
    const { ed, toasts } = await chapter('Keep {a[+dd]ed} text', hidden);
    const before = ed.editor.state.doc;
    pressKey(ed, 'Backspace');
    ed.editor.commands.deleteSelection();
    expect(ed.editor.state.doc.eq(before)).toBe(true);
    expect(toasts).toEqual([[EDIT_LOCK_TOAST, 'info']]);
    vi.setSystemTime(new Date('2024-05-01T10:00:01.400Z'));
    ed.editor.commands.deleteSelection();
    expect(toasts).toHaveLength(1);
    vi.setSystemTime(new Date('2024-05-01T10:00:01.600Z'));
    ed.editor.commands.deleteSelection();
    expect(toasts).toHaveLength(2);
  });

  it('refuses joining into a tracked block, and typing over a deleted word', async () => {
    const { ed, toasts } = await chapter('One|~^Two', hidden);
    ed.editor.commands.joinBackward();
    expect(notation(ed)).toBe('One|~^Two');
    loadNotationUnlocked(ed, 'a {[-old]} b');
    typeText(ed, 'x');
    expect(notation(ed)).toBe('a {[-old]} b');
    expect(toasts).toHaveLength(1);
  });

  it('applies typing elsewhere, untracked; pure insertions are never refused', async () => {
    const { ed, toasts } = await chapter('Main [+hidden]^ text', hidden);
    typeText(ed, 'x');
    ed.editor.commands.setTextSelection(2);
    typeText(ed, 'y');
    expect(notation(ed)).toBe('My^ain [+hidden]x text');
    expect(toasts).toHaveLength(0);
  });

  it('lets the panel’s own commands through', async () => {
    const { ed } = await chapter('Main [+hidden] [-gone]^', hidden);
    ed.branch!.rejectAll();
    expect(ed.editor.getText()).toBe('Main  gone');
  });

  function loadNotationUnlocked(ed: ChapterEditor, source: string) {
    const lock = ed.editor.storage.branchLock;
    lock.bypass = true;
    loadNotation(ed, source);
    lock.bypass = false;
  }
});

describe('pushing and discarding from the panel', () => {
  const shown = '{"name":"Edit","created_at":"x","show":true}';

  it('pushing a replacement row removes the old word and keeps the new one unmarked', async () => {
    const { ed, reports } = await chapter('Hello {world} again', shown);
    typeText(ed, 'there');
    const rows = reports.at(-1)!.changes;
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ type: 'insertion', text: 'worldthere', context: 'Hello ' });
    ed.branch!.accept(rows[0].changeIds);
    expect(notation(ed)).toBe('Hello there^ again');
  });

  it('the branch ends when no change is left: setting emptied, mode edit, reported', async () => {
    const { ed, store, reports } = await chapter('a[+b]c[-d]^', shown);
    const rows = reports.at(-1)!.changes;
    ed.branch!.accept([rows[0].id]);
    expect(ed.branch!.branch).not.toBeNull();
    ed.branch!.reject(rows[1].changeIds);
    await settle();
    expect(ed.branch!.branch).toBeNull();
    expect(store.get('branch:7')).toBe('');
    expect(mode(ed)).toBe('edit');
    expect(reports.at(-1)).toMatchObject({ branch: null, changes: [] });
    expect(ed.editor.getText()).toBe('abcd');
  });

  it.each([
    ['acceptAll', 'abc'],
    ['rejectAll', 'acd']
  ] as const)('%s ends the branch', async (method, text) => {
    const { ed, store } = await chapter('a[+b]c[-d]^', shown);
    ed.branch![method]();
    await settle();
    expect(ed.editor.getText()).toBe(text);
    expect(ed.branch!.branch).toBeNull();
    expect(store.get('branch:7')).toBe('');
  });

  it('going to a change selects its first run', async () => {
    const { ed, reports } = await chapter('Main [+added] text^', shown);
    ed.branch!.goTo(reports.at(-1)!.changes[0].changeIds[0]);
    const { from, to } = ed.editor.state.selection;
    expect(ed.editor.state.doc.textBetween(from, to)).toBe('added');
  });

  it('every single accept or reject is reported', async () => {
    const { ed, reports } = await chapter('a[+b]c[-d]e[+f]^', shown);
    const before = reports.length;
    ed.branch!.accept(reports.at(-1)!.changes[0].changeIds);
    expect(reports.length).toBeGreaterThan(before);
    expect(reports.at(-1)!.changes).toHaveLength(2);
  });
});

describe('the panel rows', () => {
  function rows(source: string) {
    const ed = headlessEditor();
    editors.push(ed);
    loadNotation(ed, source);
    return buildBranchChangeList(ed.editor.state.doc);
  }

  it('one row per change, in document order, with up to 40 characters of context', () => {
    const long = 'x'.repeat(50);
    const list = rows(`${long} and [+new]|  [-gone] after`);
    expect(list.map((r) => [r.type, r.text, r.context])).toEqual([
      ['insertion', 'new', 'x'.repeat(35) + ' and '],
      // a block boundary reads as one space; only leading white space goes
      ['deletion', 'gone', `${'x'.repeat(28)} and new   `]
    ]);
    expect(list[0].id).toBe(list[0].changeIds.join('|'));
  });

  it('a change that lies within a longer one of its type folds into it', () => {
    const ed = headlessEditor();
    editors.push(ed);
    const mark = (changeId: string) => ({ type: 'insertion', attrs: { changeId, authorId: 'author' } });
    ed.editor.commands.setContent({
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          attrs: { dataTracked: { changeId: 'outer', originalType: 'paragraphInserted' } },
          content: [{ type: 'text', text: 'whole ', marks: [mark('inner')] }, { type: 'text', text: 'line' }]
        }
      ]
    });
    const list = buildBranchChangeList(ed.editor.state.doc);
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ id: 'outer|inner', changeIds: ['outer', 'inner'], type: 'insertion', text: 'whole line' });
  });

  it('formatting rows name their format', () => {
    const ed = headlessEditor();
    editors.push(ed);
    const fc = (changeId: string, attrs: Record<string, unknown>) => ({ type: 'formatChange', attrs: { changeId, authorId: 'author', ...attrs } });
    ed.editor.commands.setContent({
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'bold', marks: [{ type: 'bold' }, fc('a', { formatAdded: 'bold' })] },
            { type: 'text', text: ' plain ', marks: [fc('b', { formatRemoved: 'italic' })] },
            { type: 'text', text: 'odd', marks: [fc('c', {})] }
          ]
        }
      ]
    });
    expect(buildBranchChangeList(ed.editor.state.doc).map((r) => r.format)).toEqual([
      { verb: 'added', name: 'bold' },
      { verb: 'removed', name: 'italic' },
      null
    ]);
  });
});

describe('the texts of the controls', () => {
  const b = { name: 'Pacing', created_at: 'x' };
  // [branch, shown, button title, tracking badge]
  const states: [typeof b | null, boolean, string, string | null][] = [
    [null, false, 'Stamp a branch & start tracking changes', null],
    [b, true, 'Showing branch “Pacing” — click to view main', 'Tracking Changes · Pacing'],
    [b, false, 'Branch “Pacing” hidden — click to show changes', 'Viewing main · branch “Pacing” hidden']
  ];
  it.each(states)('branch %j shown %s', (branch, shown, title, badge) => {
    expect(branchButtonTitle(branch, shown)).toBe(title);
    expect(trackingBadge(branch, shown)).toBe(badge);
  });
  it('the stamp title is the button title without a branch', () => expect(STAMP_TITLE).toBe(branchButtonTitle(null, true)));

  // [row type, format, badge]
  const badges: [BranchChange['type'], BranchChange['format'], string][] = [
    ['insertion', null, 'Added'],
    ['deletion', null, 'Removed'],
    ['formatChange', { verb: 'added', name: 'bold' }, 'Added bold'],
    ['formatChange', { verb: 'removed', name: 'italic' }, 'Removed italic'],
    ['formatChange', null, 'Formatting']
  ];
  it.each(badges)('a %s row with %j is badged %j', (type, format, badge) => expect(branchBadge({ type, format })).toBe(badge));

  it('panel texts are cut to 90 characters with "…"', () => {
    expect(clipText('a'.repeat(90))).toBe('a'.repeat(90));
    expect(clipText('a'.repeat(91))).toBe('a'.repeat(90) + '…');
    // Characters, not UTF-16 units: an emoji is never cut in half.
    expect(clipText('😀'.repeat(91))).toBe('😀'.repeat(90) + '…');
  });
});
