// Records the editor page reads from the back end.
import type { Chapter, ChapterComment, ChapterVersionCreated, ChapterVersionInfo } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { ChapterComment, ChapterVersionInfo, ChapterVersionCreated };
export type ChapterMeta = Chapter;

export interface PlanningNote {
  id: number;
  chapter_id: number;
  title: string;
  description: string;
  sort_order: number;
  created_at: string;
  status: string;
}

export interface MenuItem {
  label: string;
  icon: string;
  /** The menu closes after it, unless it answers false (a failed action keeps the menu open). */
  run: () => void | boolean | Promise<void | boolean>;
}

/** A line between groups of a menu's items. */
export const MENU_DIVIDER = 'divider' as const;
export type MenuEntry = MenuItem | typeof MENU_DIVIDER;

/** A comment with the place of its anchor (-1 without one). */
export type OrderedComment = ChapterComment & { pos: number; highlightLen: number };
