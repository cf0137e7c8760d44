// The rules of the matter-page list on the format page: which pages stand in
// which zone and in what order, which profiles include them, their labels,
// the side of the spread they fall on, and the ebook tags they carry.
import type { FormatPage, PageExclusion } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { FormatPage, PageExclusion };

/** The parts of a format profile the page list and its editors read. */
export interface PageProfile {
  id: number;
  name: string;
  target_type: string;
  trim_width_in?: number | null;
  trim_height_in?: number | null;
  margin_top_in?: number | null;
  margin_bottom_in?: number | null;
  margin_outside_in?: number | null;
  margin_inside_in?: number | null;
  font_body?: string | null;
  font_size_pt?: number | null;
  line_spacing?: number | null;
  typography_json?: string | null;
}

export interface PageChapter {
  id: number;
  title: string;
}

/** What every page editor is given; `onsave` takes what that editor saves. */
export interface PageEditorProps<Save = (content: string) => Promise<void>> {
  page: FormatPage;
  profile: PageProfile | null;
  onsave: Save;
  oncancel: () => void;
  /** A failure to tell the writer (the editor itself stays as it was). */
  onerror: (message: string) => void;
}

export type Zone = 'front' | 'back';

export interface PageType {
  role: string;
  label: string;
  icon: string;
  description: string;
}

/** The types the add dialog offers, in its order. */
export const PAGE_TYPES: readonly PageType[] = [
  { role: 'free-form', label: 'Free Form', icon: 'card-text', description: 'Rich text page with full editor' },
  { role: 'toc', label: 'Table of Contents', icon: 'list-ol', description: 'Auto-generated from chapters' },
  { role: 'map', label: 'Image', icon: 'camera', description: 'Full-page image, single or double spread' }
];

/** Ebook roles a page can be tagged with, in the order of the tag bar. */
export const EBOOK_TAGS: readonly { tag: string; label: string }[] = [
  { tag: 'half-title', label: 'Half Title' },
  { tag: 'title', label: 'Title Page' },
  { tag: 'copyright', label: 'Copyright' },
  { tag: 'dedication', label: 'Dedication' },
  { tag: 'epigraph', label: 'Epigraph' },
  { tag: 'toc', label: 'Table of Contents' },
  { tag: 'foreword', label: 'Foreword' },
  { tag: 'preface', label: 'Preface' },
  { tag: 'prologue', label: 'Prologue' },
  { tag: 'epilogue', label: 'Epilogue' },
  { tag: 'afterword', label: 'Afterword' },
  { tag: 'acknowledgments', label: 'Acknowledgments' },
  { tag: 'about-author', label: 'About the Author' },
  { tag: 'also-by', label: 'Also By' },
  { tag: 'glossary', label: 'Glossary' },
  { tag: 'excerpt', label: 'Excerpt' },
  { tag: 'blurbs', label: 'Blurbs' }
];

/** The label of a page role; roles the dialog does not offer show as they are. */
export function roleLabel(role: string): string {
  return PAGE_TYPES.find((t) => t.role === role)?.label ?? role;
}

/** The title a new page of `role` starts with. */
export function newPageTitle(role: string): string {
  return PAGE_TYPES.find((t) => t.role === role)?.label ?? 'New Page';
}

/** The title shown for a page: its own, or its role's label when it has none. */
export function shownTitle(page: Pick<FormatPage, 'title' | 'page_role'>): string {
  return page.title !== '' ? page.title : roleLabel(page.page_role);
}

export function tagLabel(tag: string): string {
  return EBOOK_TAGS.find((t) => t.tag === tag)?.label ?? tag;
}

/** The pages of one zone in their stored order (ties keep the list's order). */
export function zonePages(pages: readonly FormatPage[], zone: Zone): FormatPage[] {
  return pages
    .map((page, index) => ({ page, index }))
    .filter(({ page }) => page.position === zone)
    .sort((a, b) => a.page.sort_order - b.page.sort_order || a.index - b.index)
    .map(({ page }) => page);
}

/**
 * The ids to store after a drop in one zone: the zone's items in their new
 * order, keeping only pages of that zone, so a drag can never carry a page
 * across to the other zone.
 */
export function reorderIds(dropped: readonly { id: number }[], zone: Zone, pages: readonly FormatPage[]): number[] {
  const inZone = new Set(pages.filter((p) => p.position === zone).map((p) => p.id));
  const seen = new Set<number>();
  const ids: number[] = [];
  for (const { id } of dropped) {
    if (!inZone.has(id) || seen.has(id)) continue;
    seen.add(id);
    ids.push(id);
  }
  return ids;
}

/** Whether the order of a zone differs from its stored order. */
export function orderChanged(ids: readonly number[], stored: readonly FormatPage[]): boolean {
  return ids.length !== stored.length || ids.some((id, i) => stored[i].id !== id);
}

export function isIncluded(exclusions: readonly PageExclusion[], pageId: number, profileId: number): boolean {
  return !exclusions.some((e) => e.page_id === pageId && e.profile_id === profileId);
}

/** What clicking a profile pill does: exclude an included page, include an excluded one. */
export function inclusionToggle(exclusions: readonly PageExclusion[], pageId: number, profileId: number): 'add_page_exclusion' | 'remove_page_exclusion' {
  return isIncluded(exclusions, pageId, profileId) ? 'add_page_exclusion' : 'remove_page_exclusion';
}

/** The exclusions after the toggle, as the store will hold them. */
export function toggledExclusions(exclusions: readonly PageExclusion[], pageId: number, profileId: number): PageExclusion[] {
  if (isIncluded(exclusions, pageId, profileId)) return [...exclusions, { page_id: pageId, profile_id: profileId }];
  return exclusions.filter((e) => !(e.page_id === pageId && e.profile_id === profileId));
}

export function pillTitle(included: boolean, profileName: string): string {
  return (included ? 'Included in ' : 'Excluded from ') + profileName;
}

export const pageLabel = (pageId: number): string => `qwl-fp-${pageId}`;
export const chapterLabel = (chapterId: number): string => `qwl-ch-${chapterId}`;

/**
 * The side of the spread a page fell on in the last typesetting: its first
 * page index counts from 0, so an even index is a right-hand page. A page the
 * typesetting did not place (excluded, or never typeset) has no side.
 */
export function pageSide(sectionPages: Readonly<Record<string, number>> | null | undefined, pageId: number): 'Right' | 'Left' | null {
  const index = sectionPages?.[pageLabel(pageId)];
  if (typeof index !== 'number' || !Number.isInteger(index) || index < 0) return null;
  return index % 2 === 0 ? 'Right' : 'Left';
}

export function sideTitle(side: 'Right' | 'Left'): string {
  return `Falls on a ${side.toLowerCase()}-hand page`;
}

/** The tags some page of the list carries. */
export function usedTags(pages: readonly FormatPage[]): Set<string> {
  return new Set(pages.map((p) => p.ebook_metadata_tag).filter((t) => t !== ''));
}

export function tagPillTitle(tag: { tag: string; label: string }, used: boolean, armed: boolean): string {
  if (used) return 'Assigned — click × to clear';
  if (armed) return 'Click a page to assign this tag (Esc to cancel)';
  return 'Tag a page as ' + tag.label;
}

/** The armed tag after clicking a pill: a used pill does nothing, the armed one disarms. */
export function armAfterClick(armed: string | null, tag: string, used: boolean): string | null {
  if (used) return armed;
  return armed === tag ? null : tag;
}

/** The arguments of `update_format_page`: the page's record with `change` over it; `include_in` always as stored. */
export function pageUpdate(
  page: FormatPage,
  change: Partial<Pick<FormatPage, 'title' | 'content' | 'vertical_align' | 'ebook_metadata_tag'>>
): [number, string, string, string, string, string, string, string] {
  const next = { ...page, ...change };
  return [page.id, page.page_role, next.title, next.content, page.position, page.include_in, next.vertical_align || 'top', next.ebook_metadata_tag];
}

/** The title to store after a rename, or null when nothing changes (an empty title is a valid choice). */
export function renamedTitle(page: Pick<FormatPage, 'title'>, text: string): string | null {
  const title = text.trim();
  return title === page.title ? null : title;
}

/** Which editor a page opens in. */
export function editorFor(role: string): 'toc' | 'image' | 'rich' {
  if (role === 'toc') return 'toc';
  if (role === 'map') return 'image';
  return 'rich';
}

export function editIcon(role: string): string {
  if (role === 'toc') return 'gear';
  if (role === 'map') return 'camera';
  return 'card-text';
}
