// Format profiles as the format page handles them: the record, the
// categories a target shows, the whole-row update, which profile to select,
// and the clipboard of copied settings.

import type { FormatProfile as StoredFormatProfile } from '$lib/api';

export interface FormatProfile {
  id: number;
  name: string;
  target_type: string;
  trim_width_in: number;
  trim_height_in: number;
  margin_top_in: number;
  margin_bottom_in: number;
  margin_outside_in: number;
  margin_inside_in: number;
  font_body: string;
  font_size_pt: number;
  line_spacing: number;
  sort_order?: number;
  chapter_headings_json?: string | null;
  paragraph_json?: string | null;
  headings_json?: string | null;
  breaks_json?: string | null;
  print_layout_json?: string | null;
  typography_json?: string | null;
  header_footer_json?: string | null;
  trim_json?: string | null;
  created_at?: string;
  [key: string]: unknown;
}

/**
 * The stored profiles as the page holds them: plain copies, which the page
 * also reads by column name.
 */
export function pageProfiles(list: readonly StoredFormatProfile[]): FormatProfile[] {
  return list.map((p) => ({ ...p }));
}

export type CategoryId = 'chapter-headings' | 'paragraph' | 'headings' | 'breaks' | 'print-layout' | 'typography' | 'header-footer' | 'trim';

export interface Category {
  id: CategoryId;
  label: string;
  targets: string[];
  /** The settings document the category edits; null for the profile's own columns. */
  column: string | null;
  /** Delay of the category's save after the last change, in ms. */
  saveDelay: number;
}

export const CATEGORIES: Category[] = [
  { id: 'chapter-headings', label: 'Chapter Headings', targets: ['print', 'ebook'], column: 'chapter_headings_json', saveDelay: 250 },
  { id: 'paragraph', label: 'Paragraph', targets: ['print', 'ebook'], column: 'paragraph_json', saveDelay: 250 },
  { id: 'headings', label: 'Headings', targets: ['print', 'ebook'], column: 'headings_json', saveDelay: 250 },
  { id: 'breaks', label: 'Breaks', targets: ['print', 'ebook'], column: 'breaks_json', saveDelay: 250 },
  { id: 'print-layout', label: 'Print Layout', targets: ['print'], column: 'print_layout_json', saveDelay: 300 },
  { id: 'typography', label: 'Typography', targets: ['print', 'ebook'], column: 'typography_json', saveDelay: 200 },
  { id: 'header-footer', label: 'Header / Footer', targets: ['print'], column: 'header_footer_json', saveDelay: 250 },
  { id: 'trim', label: 'Target Format', targets: ['print', 'ebook'], column: null, saveDelay: 0 }
];

/** The categories a profile lists; no profile or an empty target lists the print ones. */
export function categoriesFor(profile: Pick<FormatProfile, 'target_type'> | null | undefined): Category[] {
  const target = profile?.target_type || 'print';
  return CATEGORIES.filter((c) => c.targets.includes(target));
}

export type ProfileRow = Parameters<typeof import('$lib/api').updateFormatProfile>;

/** The arguments of `update_format_profile`: every column as the profile has it, with the changes. */
export function updateArgs(
  p: FormatProfile,
  change: Partial<Pick<FormatProfile, 'name' | 'target_type' | 'trim_width_in' | 'trim_height_in'>> = {}
): ProfileRow {
  const q = { ...p, ...change };
  return [
    q.id,
    q.name,
    q.target_type,
    q.trim_width_in,
    q.trim_height_in,
    q.margin_top_in,
    q.margin_bottom_in,
    q.margin_outside_in,
    q.margin_inside_in,
    q.font_body,
    q.font_size_pt,
    q.line_spacing
  ];
}

/** The name a rename commits: the trimmed text, or the old name when that is empty. */
export function renamedTo(text: string, old: string): string {
  return text.trim() || old;
}

/** The profile to select on load: the remembered one when it still exists, else the first. */
export function initialProfileId(profiles: Pick<FormatProfile, 'id'>[], stored: string | null | undefined): number | null {
  const id = Number(stored ?? '');
  if (Number.isInteger(id) && id !== 0 && profiles.some((p) => p.id === id)) return id;
  return profiles[0]?.id ?? null;
}

/** After deleting the selected profile: the first other profile of the list it had, or none. */
export function nextAfterDelete(profiles: Pick<FormatProfile, 'id'>[], selected: number | null): number | null {
  return profiles.find((p) => p.id !== selected)?.id ?? null;
}

export const activeProfileKey = (bookId: number | null) => (bookId === null ? 'format_active_profile' : `format_active_profile:${bookId}`);
export const scrollKey = (profileId: number) => `format_scroll_${profileId}`;

// ---- the clipboard ------------------------------------------------------------

/** A copied profile with the project it came from, so a paste can tell. */
export type ClipboardProfile = FormatProfile & { copied_from_project?: string };

export function clipboardOf(profile: FormatProfile, project: string): ClipboardProfile {
  return { ...profile, copied_from_project: project };
}

/** True when the clipboard holds the selected profile itself (same id, same project). */
export function isSelfPaste(clip: ClipboardProfile | null, selectedId: number | null, project: string): boolean {
  if (!clip || selectedId === null) return false;
  return clip.id === selectedId && (clip.copied_from_project === undefined || clip.copied_from_project === project);
}

function withoutKeys(text: string | null | undefined, keys: string[]): string | null | undefined {
  let doc: unknown;
  try {
    doc = JSON.parse(text ?? '');
  } catch {
    return text;
  }
  if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return text;
  const copy = { ...(doc as Record<string, unknown>) };
  let changed = false;
  for (const k of keys) {
    if (k in copy) {
      copy[k] = null;
      changed = true;
    }
  }
  return changed ? JSON.stringify(copy) : text;
}

/**
 * The record a paste sends. Stored images belong to their project: a copy
 * taken in another project would point at someone else's picture (or at
 * nothing), so its chapter-heading and scene-break images are cleared.
 */
export function pasteRecord(clip: ClipboardProfile, project: string): ClipboardProfile {
  if (clip.copied_from_project === undefined || clip.copied_from_project === project) return clip;
  return {
    ...clip,
    chapter_headings_json: withoutKeys(clip.chapter_headings_json, ['image_default_id']),
    breaks_json: withoutKeys(clip.breaks_json, ['image_id'])
  };
}

export function pasteTitle(clip: ClipboardProfile | null): string {
  return clip ? `Paste settings from "${clip.name}" (target/size unchanged)` : 'Nothing to paste — copy a profile first';
}
