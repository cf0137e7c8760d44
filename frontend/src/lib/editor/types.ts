// Records the editor page reads from the back end.

export interface ChapterMeta {
  id: number;
  title: string;
  content: number[];
  sort_order: number;
  deleted: boolean;
  subtitle: string;
  chapter_image_id: number | null;
  status: string;
  synopsis: string;
  word_count_target: number | null;
  exclude_from_numbering: boolean;
  use_title_as_number: boolean;
  created_at: string;
  updated_at: string;
  has_branch: boolean;
  version_count: number;
}

export interface ChapterComment {
  id: number;
  chapter_id: number;
  note_text: string;
  created_at: string;
  updated_at: string;
}

export interface PlanningNote {
  id: number;
  chapter_id: number;
  title: string;
  description: string;
  sort_order: number;
  created_at: string;
  status: string;
}

export interface ChapterVersionInfo {
  id: number;
  label: string;
  is_live: boolean;
  word_count: number;
  updated_at: string;
  has_branch: boolean;
}

export interface ChapterVersionCreated {
  version_id: number;
  content: number[];
  comments: { old_id: number; new_id: number }[];
  state_markers: { old_id: number; new_id: number }[];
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
