import { describe, expect, it } from 'vitest';
import {
  commentLine,
  editorViewStateKey,
  formatAge,
  parseEditorViewState,
  parsePanelViewState,
  planningLine,
  wordAt
} from './view-helpers';

describe('stored view state', () => {
  it.each([
    [null, { chapterId: null, scrolls: {} }],
    ['not json', { chapterId: null, scrolls: {} }],
    ['[1]', { chapterId: null, scrolls: {} }],
    ['{"chapterId":4,"scrolls":{"4":120,"5":"x"}}', { chapterId: 4, scrolls: { '4': 120 } }],
    ['{"chapterId":4,"scrollTop":80}', { chapterId: 4, scrolls: { '4': 80 } }],
    ['{"chapterId":"4"}', { chapterId: null, scrolls: {} }]
  ])('editor view state %j', (text, expected) => {
    expect(parseEditorViewState(text)).toEqual(expected);
  });

  it('keys the editor view state by book', () => {
    expect(editorViewStateKey(3)).toBe('editor_view_state:3');
    expect(editorViewStateKey(null)).toBe('editor_view_state');
  });

  it('takes only the panel values it knows', () => {
    expect(parsePanelViewState('{"tab":"notes","notesMode":"jot","jotScroll":40,"searchTab":"","analysisTab":"pacing"}')).toEqual({
      tab: 'notes',
      notesMode: 'jot',
      jotScroll: 40,
      searchTab: null,
      analysisTab: 'pacing'
    });
    expect(parsePanelViewState('{"tab":"branch","notesMode":"x","jotScroll":"1"}')).toEqual({
      tab: null,
      notesMode: 'chapter',
      jotScroll: 0,
      searchTab: null,
      analysisTab: null
    });
  });
});

describe('ages', () => {
  const now = Date.parse('2024-05-10T12:00:00Z');
  it.each([
    ['2024-05-10 11:59:45', 'just now'],
    ['2024-05-10 11:55:00', '5 min ago'],
    ['2024-05-10 09:00:00', '3 hr ago'],
    ['2024-05-09 12:00:00', '1 day ago'],
    ['2024-05-01 12:00:00', '9 days ago'],
    ['nonsense', '']
  ])('%s is %j', (stamp, expected) => {
    expect(formatAge(stamp, now)).toBe(expected);
  });
  it('shows a date after 30 days', () => {
    expect(formatAge('2024-01-01 00:00:00', now)).not.toMatch(/ago/);
  });
});

describe('stored times', () => {
  it('reads the stamps of the store as UTC', async () => {
    const { parseStoredTime, formatNoteDate } = await import('./view-helpers');
    expect(parseStoredTime('2024-05-10 09:30:00').toISOString()).toBe('2024-05-10T09:30:00.000Z');
    expect(parseStoredTime('2024-05-10T09:30:00.000Z').toISOString()).toBe('2024-05-10T09:30:00.000Z');
    expect(formatNoteDate('not a date')).toBe('not a date');
  });
});

describe('note lines', () => {
  it('cuts comments after 80 characters', () => {
    expect(commentLine('x'.repeat(80))).toBe('x'.repeat(80));
    expect(commentLine('x'.repeat(81))).toBe('x'.repeat(80) + '...');
  });
  it('shows the first line of a planning note', () => {
    expect(planningLine('first\nsecond')).toBe('first');
    expect(planningLine('\nsecond')).toBe('(empty)');
    expect(planningLine('a'.repeat(79) + ' b')).toBe('a'.repeat(79) + '...');
  });
});

describe('the word under the pointer', () => {
  it.each([
    ['the quick fox', 5, 'quick'],
    ["'twas", 2, 'twas'],
    ["dogs' day", 2, 'dogs'],
    ['don’t go', 1, 'don’t'],
    ['Zürich!', 3, 'Zürich'],
    ['a b', 0, null],
    ['   ', 1, null]
  ])('in %j at %i', (text, offset, expected) => {
    const r = wordAt(text, offset);
    expect(r ? text.slice(r.start, r.end) : null).toBe(expected);
  });
});

describe('comment order', () => {
  it('puts anchored comments by place, then the others in their order', async () => {
    const { orderComments } = await import('./view-helpers');
    const comments = [{ id: 1 }, { id: 2 }, { id: 3 }, { id: 4 }];
    const markers = [
      { commentId: 3, highlightLen: 2, pos: 5 },
      { commentId: 1, highlightLen: 0, pos: 40 },
      { commentId: 3, highlightLen: 4, pos: 20 }
    ];
    expect(orderComments(comments, markers)).toEqual([
      { id: 3, pos: 20, highlightLen: 4 },
      { id: 1, pos: 40, highlightLen: 0 },
      { id: 2, pos: -1, highlightLen: 0 },
      { id: 4, pos: -1, highlightLen: 0 }
    ]);
  });
});
