// Small pure pieces of the editor page: what it stores about its view, how
// it shows dates, ages, counts and note lines, and how it finds the word
// under the pointer for the context menu.

// ---- stored view state ------------------------------------------------------------

export interface EditorViewState {
  chapterId: number | null;
  scrolls: Record<string, number>;
}

/** The setting key of the editor's view state for a book (plain while no book is known). */
export function editorViewStateKey(bookId: number | null | undefined): string {
  return bookId === null || bookId === undefined ? 'editor_view_state' : `editor_view_state:${bookId}`;
}

/** Reads the stored view state, the older single-offset form included; anything unreadable is empty. */
export function parseEditorViewState(text: string | null | undefined): EditorViewState {
  const empty: EditorViewState = { chapterId: null, scrolls: {} };
  if (!text) return empty;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return empty;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return empty;
  const v = value as Record<string, unknown>;
  const chapterId = typeof v.chapterId === 'number' && Number.isFinite(v.chapterId) ? v.chapterId : null;
  const scrolls: Record<string, number> = {};
  if (v.scrolls && typeof v.scrolls === 'object' && !Array.isArray(v.scrolls)) {
    for (const [k, n] of Object.entries(v.scrolls as Record<string, unknown>)) {
      if (typeof n === 'number' && Number.isFinite(n)) scrolls[k] = n;
    }
  } else if (chapterId !== null && typeof v.scrollTop === 'number' && Number.isFinite(v.scrollTop)) {
    scrolls[String(chapterId)] = v.scrollTop;
  }
  return { chapterId, scrolls };
}

export const PANEL_TABS = ['entities', 'search', 'analysis', 'notes'] as const;
export type NotesMode = 'chapter' | 'jot';

export interface PanelViewState {
  tab: string | null;
  notesMode: NotesMode;
  jotScroll: number;
  searchTab: string | null;
  analysisTab: string | null;
}

export function parsePanelViewState(text: string | null | undefined): PanelViewState {
  const state: PanelViewState = { tab: null, notesMode: 'chapter', jotScroll: 0, searchTab: null, analysisTab: null };
  if (!text) return state;
  let v: Record<string, unknown>;
  try {
    const parsed = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return state;
    v = parsed;
  } catch {
    return state;
  }
  if (typeof v.tab === 'string' && (PANEL_TABS as readonly string[]).includes(v.tab)) state.tab = v.tab;
  if (v.notesMode === 'chapter' || v.notesMode === 'jot') state.notesMode = v.notesMode;
  if (typeof v.jotScroll === 'number' && Number.isFinite(v.jotScroll)) state.jotScroll = v.jotScroll;
  if (typeof v.searchTab === 'string' && v.searchTab !== '') state.searchTab = v.searchTab;
  if (typeof v.analysisTab === 'string' && v.analysisTab !== '') state.analysisTab = v.analysisTab;
  return state;
}

// ---- numbers, dates and ages ------------------------------------------------------


/** "just now", "5 min ago", "3 hr ago", "2 days ago" or a short date; '' when unparsable. */
export function formatAge(updatedAt: string | null | undefined, now: number = Date.now()): string {
  if (!updatedAt) return '';
  const time = Date.parse(updatedAt.replace(' ', 'T') + 'Z');
  if (!Number.isFinite(time)) return '';
  const m = Math.round((now - time) / 60_000);
  if (m < 1) return 'just now';
  if (m < 60) return `${m} min ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h} hr ago`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d} day${d === 1 ? '' : 's'} ago`;
  return new Date(time).toLocaleDateString(undefined, { dateStyle: 'short' } as Intl.DateTimeFormatOptions);
}

const SQL_STAMP = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

/**
 * A stored time as a date. The store writes UTC without saying so ("2024-05-10
 * 09:30:00"), which the platform would read as local time; such a stamp is
 * read as UTC. Any other text goes to the platform's parser as it is.
 */
export function parseStoredTime(text: string): Date {
  return new Date(SQL_STAMP.test(text) ? text.replace(' ', 'T') + 'Z' : text);
}

/** A comment's date: short month and day and the time, in local time; the raw text when unreadable. */
export function formatNoteDate(text: string): string {
  try {
    const date = parseStoredTime(text);
    const day = date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
    const time = date.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
    if (day === 'Invalid Date') return text;
    return `${day} ${time}`;
  } catch {
    return text;
  }
}

/** A comment's line in the list: the first 80 characters and "..." when longer. */
export function commentLine(text: string): string {
  return text.length > 80 ? text.slice(0, 80) + '...' : text;
}

/** A planning note's line: its first line, cut at 80 characters and trimmed, or "(empty)". */
export function planningLine(description: string): string {
  const first = description.split('\n')[0];
  if (first.length > 80) return first.slice(0, 80).trim() + '...';
  return first === '' ? '(empty)' : first;
}

// ---- the context menu's target --------------------------------------------------------

const WORD_CHAR = /[A-Za-z\u00C0-\u024F'\u2019]/;

/**
 * The word around `offset` of a block's text: letters A-Z, a-z, U+00C0 to
 * U+024F and apostrophes, without leading or trailing apostrophes; null
 * when shorter than two characters.
 */
export function wordAt(text: string, offset: number): { start: number; end: number } | null {
  let start = offset;
  let end = offset;
  while (start > 0 && WORD_CHAR.test(text[start - 1])) start--;
  while (end < text.length && WORD_CHAR.test(text[end])) end++;
  while (start < end && (text[start] === "'" || text[start] === '\u2019')) start++;
  while (end > start && (text[end - 1] === "'" || text[end - 1] === '\u2019')) end--;
  return end - start >= 2 ? { start, end } : null;
}

// ---- comment order ----------------------------------------------------------------------

/**
 * Comments in the order of their anchors in the text; comments whose anchor
 * is gone follow, in the order given (by creation). When an id has several
 * anchors the later one counts.
 */
export function orderComments<C extends { id: number }>(
  comments: C[],
  markers: { commentId: number | null; highlightLen: number; pos: number }[]
): (C & { pos: number; highlightLen: number })[] {
  const at = new Map<number, { pos: number; highlightLen: number }>();
  for (const m of markers) if (m.commentId !== null) at.set(m.commentId, { pos: m.pos, highlightLen: m.highlightLen });
  const placed = comments.map((c) => ({ ...c, pos: at.get(c.id)?.pos ?? -1, highlightLen: at.get(c.id)?.highlightLen ?? 0 }));
  const anchored = placed.filter((c) => c.pos >= 0).sort((a, b) => a.pos - b.pos);
  return [...anchored, ...placed.filter((c) => c.pos < 0)];
}
