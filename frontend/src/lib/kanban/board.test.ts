// The planning boards' rules: the custom-status form as the boards use it,
// card text on the board, the remembered view, the focus parameter, the
// centring of a column, and the commands a drop sends (through the real
// board commands against a recording host).
import { afterEach, describe, expect, it, vi } from 'vitest';

import { checkNewStatus, formatStatusLibrary, parseStatusLibrary } from '$lib/project/statuses';
import { FakeHost } from '$lib/testing/fake-host';
import {
  BUILT_IN_KANBAN_STATUSES,
  centredScroll,
  clampScroll,
  formatViewState,
  LoadGenerations,
  parseFocusEntity,
  readViewState,
  SerialQueue,
  shownCardText,
  statusLook,
  storeDroppedList,
  type BoardCard
} from './board';
import { BOARD_COMMANDS } from './commands';

describe('custom statuses on the boards', () => {
  const library = [{ name: 'Needs research', color: '#6b46c1' }];
  // [typed text, name as added, refusal]
  const cases: [string, string, string | null][] = [
    ['  Waiting   for   beta  ', 'Waiting for beta', null],
    ['\t', '', 'Name is required.'],
    ['To Do', 'To Do', 'That matches a built-in status.'],
    [' Attention  Required ', 'Attention Required', 'That matches a built-in status.'],
    // Built-in names are compared with their case.
    ['to do', 'to do', null],
    ['DONE', 'DONE', null],
    ['NEEDS research', 'NEEDS research', 'Already exists.'],
    ['Draft 2', 'Draft 2', 'Letters and spaces only.']
  ];
  it.each(cases)('%j', (typed, name, error) => {
    expect(checkNewStatus(typed, library, BUILT_IN_KANBAN_STATUSES)).toEqual({ name, error });
  });

  it('keeps only pieces with a name before the first "#" and six hex digits after it', () => {
    const stored = ';Beta#00ff00;;no colour;#123456;Five#12345;Seven#1234567;  Spaced  #ABCDEF;Two#Hash#112233;Bad#12345g';
    expect(parseStatusLibrary(stored)).toEqual([
      { name: 'Beta', color: '#00ff00' },
      { name: 'Spaced', color: '#ABCDEF' }
    ]);
    expect(parseStatusLibrary('')).toEqual([]);
    const list = [
      { name: 'Beta', color: '#00ff00' },
      { name: 'To check', color: '#6b46c1' }
    ];
    expect(formatStatusLibrary(list)).toBe('Beta#00ff00;To check#6b46c1');
  });

  it('tells built-in, custom, orphan and no status apart', () => {
    const lib = [{ name: 'Beta', color: '#00ff00' }];
    expect(statusLook('', lib)).toEqual({ kind: 'none' });
    expect(statusLook('To Do', lib)).toEqual({ kind: 'todo' });
    expect(statusLook('Done', lib)).toEqual({ kind: 'done' });
    expect(statusLook('Attention Required', lib)).toEqual({ kind: 'attention' });
    expect(statusLook('Beta', lib)).toEqual({ kind: 'custom', color: '#00ff00' });
    // A removed custom status, and a built-in name in another case.
    expect(statusLook('Gamma', lib)).toEqual({ kind: 'orphan' });
    expect(statusLook('done', lib)).toEqual({ kind: 'orphan' });
  });
});

describe('card text', () => {
  const long = 'x'.repeat(100);
  // [text, truncated, shown]
  const cases: [string, boolean, string][] = [
    [long, true, 'x'.repeat(80) + '...'],
    [long, false, long],
    ['x'.repeat(80), true, 'x'.repeat(80)],
    ['first line\nsecond line', true, 'first line'],
    ['first line\r\nsecond', true, 'first line'],
    ['first line\nsecond line', false, 'first line\nsecond line'],
    // Blanks at the cut are dropped before the ellipsis.
    ['y'.repeat(79) + '   and more text that goes on', true, 'y'.repeat(79) + '...'],
    ['', true, '(empty)'],
    ['', false, '(empty)'],
    ['  \n ', false, '(empty)'],
    // 80 UTF-16 units: an emoji counts two.
    ['😀'.repeat(45), true, '😀'.repeat(40) + '...']
  ];
  it.each(cases)('%j (truncate %s)', (text, truncate, shown) => {
    expect(shownCardText(text, truncate)).toBe(shown);
  });
});

describe('the remembered view', () => {
  it('reads what it can and falls back for the rest', () => {
    expect(readViewState(null)).toEqual({ board: 'chapters', scroll: { chapters: 0, entities: 0, freeform: 0 } });
    expect(readViewState(null, 'freeform').board).toBe('freeform');
    expect(readViewState(null, 'nonsense').board).toBe('chapters');
    // The older key is read only when the view state is absent.
    expect(readViewState('{"board":"entities"}', 'freeform').board).toBe('entities');
    expect(readViewState('not json', 'freeform')).toEqual(readViewState(null));
    expect(readViewState('[1,2]').board).toBe('chapters');
    expect(readViewState('null').board).toBe('chapters');
    const garbage = readViewState('{"board":"other","scroll":{"chapters":"abc","entities":"120","freeform":null}}');
    expect(garbage).toEqual({ board: 'chapters', scroll: { chapters: 0, entities: 120, freeform: 0 } });
    expect(readViewState('{"board":"freeform","scroll":{"freeform":1e999,"chapters":{}}}').scroll).toEqual({
      chapters: 0,
      entities: 0,
      freeform: 0
    });
    expect(readViewState('{"board":"entities","scroll":"wide"}').scroll).toEqual({ chapters: 0, entities: 0, freeform: 0 });
  });

  it('writes the board, then the three offsets in order', () => {
    const text = formatViewState({ board: 'freeform', scroll: { freeform: 3, chapters: 1, entities: 2 } });
    expect(text).toBe('{"board":"freeform","scroll":{"chapters":1,"entities":2,"freeform":3}}');
    expect(readViewState(text)).toEqual({ board: 'freeform', scroll: { chapters: 1, entities: 2, freeform: 3 } });
  });

  it.each([
    ['7', 7],
    ['0', null],
    ['-1', null],
    ['x', null],
    ['', null],
    ['Infinity', null],
    [null, null]
  ] as [string | null, number | null][])('focusEntity %j gives %j', (value, id) => {
    expect(parseFocusEntity(value)).toBe(id);
  });
});

describe('scrolling', () => {
  const board = { boardLeft: 100, clientWidth: 1000, scrollWidth: 4000 };
  it.each([
    // A column 2000 px into the content, seen from offset 500: its middle goes to the board's middle.
    [{ columnLeft: 100 + 1500, columnWidth: 280, scrollLeft: 500 }, 2000 - 360],
    // Near the start: clamped to 0.
    [{ columnLeft: 120, columnWidth: 280, scrollLeft: 0 }, 0],
    // Near the end: clamped to scroll width minus visible width.
    [{ columnLeft: 100 + 3700, columnWidth: 280, scrollLeft: 0 }, 3000]
  ])('centres %j at %d', (column, expected) => {
    expect(centredScroll({ ...board, ...column })).toBe(expected);
  });

  it('clamps into the scrollable range', () => {
    expect(clampScroll(-5, 4000, 1000)).toBe(0);
    expect(clampScroll(500, 4000, 1000)).toBe(500);
    expect(clampScroll(9000, 4000, 1000)).toBe(3000);
    // A board narrower than its view cannot scroll.
    expect(clampScroll(50, 800, 1000)).toBe(0);
  });
});

describe('drops', () => {
  let host: FakeHost;
  afterEach(() => vi.unstubAllGlobals());

  const card = (id: number, column_id: number): BoardCard => ({ id, column_id, title: '', description: '', status: '', created_at: '' });
  const sent = () => host.calls.map((c) => [c.command, c.args]);

  function recording() {
    host = new FakeHost().install();
    for (const name of ['move_kanban_card', 'reorder_kanban_cards', 'move_chapter_planning_note', 'reorder_chapter_planning_notes'])
      host.on(name, () => null);
  }

  it('moves a card that came from another column, then stores both lists', async () => {
    recording();
    const A = 1;
    const B = 2;
    const moved = card(11, A);
    // Reports of one drag: the column entered first, then the one left.
    await storeDroppedList(B, [card(20, B), moved, card(21, B)], BOARD_COMMANDS.freeform);
    await storeDroppedList(A, [card(10, A), card(12, A)], BOARD_COMMANDS.freeform);
    expect(sent()).toEqual([
      ['move_kanban_card', { id: 11, newColumnId: B, newSortOrder: 1 }],
      ['reorder_kanban_cards', { ids: [20, 11, 21] }],
      ['reorder_kanban_cards', { ids: [10, 12] }]
    ]);
    expect(moved.column_id).toBe(B);
  });

  it('sends only the reorder for a card dropped back in its column', async () => {
    recording();
    await storeDroppedList(1, [card(10, 1), card(11, 1)], BOARD_COMMANDS.freeform);
    expect(sent()).toEqual([['reorder_kanban_cards', { ids: [10, 11] }]]);
  });

  it('moves a planning note to its new chapter without a position', async () => {
    recording();
    const note: BoardCard = { id: 5, chapter_id: 1, title: '', description: 'n', status: '', created_at: '' };
    await storeDroppedList(2, [note], BOARD_COMMANDS.chapters);
    expect(sent()).toEqual([
      ['move_chapter_planning_note', { id: 5, newChapterId: 2 }],
      ['reorder_chapter_planning_notes', { ids: [5] }]
    ]);
    expect(note.chapter_id).toBe(2);
  });

  it('stops at a failed move: no reorder, and the card keeps its column', async () => {
    recording();
    host.fail('move_kanban_card', 'FOREIGN KEY constraint failed');
    const moved = card(11, 1);
    await expect(storeDroppedList(999, [moved], BOARD_COMMANDS.freeform)).rejects.toBe('FOREIGN KEY constraint failed');
    expect(sent()).toEqual([['move_kanban_card', { id: 11, newColumnId: 999, newSortOrder: 0 }]]);
    expect(moved.column_id).toBe(1);
  });

  it('handles two reports one after the other even when the first waits', async () => {
    const log: string[] = [];
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const queue = new SerialQueue();
    const first = queue.run(async () => {
      log.push('first: move');
      await gate;
      log.push('first: reorder');
    });
    const second = queue.run(async () => {
      log.push('second: reorder');
    });
    await Promise.resolve();
    expect(log).toEqual(['first: move']);
    release();
    await Promise.all([first, second]);
    expect(log).toEqual(['first: move', 'first: reorder', 'second: reorder']);
  });

  it('goes on after a failed task, which fails for its own caller', async () => {
    const queue = new SerialQueue();
    const failing = queue.run(async () => {
      throw new Error('no');
    });
    const after = queue.run(async () => 'ran');
    await expect(failing).rejects.toThrow('no');
    await expect(after).resolves.toBe('ran');
  });
});

describe('load generations', () => {
  it('only the newest load is current', () => {
    const loads = new LoadGenerations();
    const slow = loads.begin();
    const fast = loads.begin();
    expect(loads.isCurrent(slow)).toBe(false);
    expect(loads.isCurrent(fast)).toBe(true);
  });
});
