// What the Stats page works out from what it holds: the settings as read
// and as sent (whole numbers only, the stored value standing in for the
// rest), the calendar tooltip's side near the calendar's ends, the opening
// scroll to the latest week, and a day's title.
import { describe, expect, it } from 'vitest';

import type { CalendarCell } from './charts';
import { calendarTooltip, dayTitle, latestWeeksScroll, readSettings, settingsToSend, TOOLTIP_ROOM } from './page-shaping';

const cell = (left: number, date = '2025-06-18', value = 7): CalendarCell => ({ left, top: 40, size: 18, date, value });

describe('the settings as read', () => {
  it.each([
    ['no answer', null, { daily_goal: 1000, session_gap_minutes: 30 }],
    ['both stored', { daily_goal: 1600, session_gap_minutes: 45 }, { daily_goal: 1600, session_gap_minutes: 45 }],
    ['one missing', { daily_goal: 800 }, { daily_goal: 800, session_gap_minutes: 30 }],
    ['a fraction and a text', { daily_goal: 1.5, session_gap_minutes: '45' }, { daily_goal: 1000, session_gap_minutes: 30 }],
    ['a list', [1600, 45], { daily_goal: 1000, session_gap_minutes: 30 }]
  ])('%s', (_, answer, expected) => {
    expect(readSettings(answer)).toEqual(expected);
  });
});

describe('the settings a save sends', () => {
  const stored = { daily_goal: 1000, session_gap_minutes: 30 };
  it.each([
    ['both whole', 1600, 45, { daily_goal: 1600, session_gap_minutes: 45 }, true, true],
    ['the goal emptied', null, 45, { daily_goal: 1000, session_gap_minutes: 45 }, false, true],
    ['a fractional gap', 1600, 2.5, { daily_goal: 1600, session_gap_minutes: 30 }, true, false],
    ['neither', Number.NaN, null, stored, false, false]
  ])('%s', (_, goal, gap, next, goalKept, gapKept) => {
    expect(settingsToSend(goal, gap, stored)).toEqual({ next, goalKept, gapKept });
  });
});

describe('the calendar tooltip', () => {
  const width = 1000;
  it.each([
    ['centred on a cell in the middle', 400, 'center', 409],
    ['at the left end, from the cell’s left edge', TOOLTIP_ROOM - 1, 'start', TOOLTIP_ROOM - 1],
    ['just clear of the left end', TOOLTIP_ROOM, 'center', TOOLTIP_ROOM + 9],
    ['at the right end, to the cell’s right edge', width - TOOLTIP_ROOM - 17, 'end', width - TOOLTIP_ROOM + 1],
    ['just clear of the right end', width - TOOLTIP_ROOM - 18, 'center', width - TOOLTIP_ROOM - 9]
  ])('%s', (_, left, align, x) => {
    expect(calendarTooltip(cell(left), width)).toMatchObject({ align, x, y: 32 });
  });

  it('names the day and its words; a date it cannot read is shown as it is', () => {
    expect(calendarTooltip(cell(400), width).text).toMatch(/18.*: 7 words$/);
    expect(calendarTooltip(cell(400, 'someday', 1234), width).text).toBe(`someday: ${(1234).toLocaleString()} words`);
  });
});

describe('the opening scroll', () => {
  it('brings the rightmost cell into view, whatever the cells’ order', () => {
    expect(latestWeeksScroll([cell(1000), cell(40), cell(600)], 500)).toBe(1000 + 18 + 24 - 500);
  });

  it('stays at the start when the calendar fits or has no cells', () => {
    expect(latestWeeksScroll([cell(40), cell(300)], 1200)).toBe(0);
    expect(latestWeeksScroll([], 100)).toBe(0);
  });
});

describe('a day’s title', () => {
  it('is the long date; nothing open is empty and an unreadable date is shown as it is', () => {
    expect(dayTitle('2025-06-18')).toBe(new Date(2025, 5, 18, 12).toLocaleDateString(undefined, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' }));
    expect(dayTitle('2025-06-18')).toMatch(/2025/);
    expect(dayTitle(null)).toBe('');
    expect(dayTitle('June 18')).toBe('June 18');
  });
});
