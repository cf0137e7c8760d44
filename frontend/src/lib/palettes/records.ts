// The palette records as the back end sends them, typed calls of the palette
// commands, and the small rules the palette views share: where an entry of an
// open group stands, which earlier headings a group can still reuse, how the
// matching words are gathered by group, and the copy hint's text.
import {
  call_command,
  copyPalette,
  createPalette,
  createWordGroup,
  getActiveGroups,
  getPalettes,
  getWordGroup,
  getWordGroups,
  searchPaletteEntries,
  searchWordGroups
} from '$lib/api';
import type { Palette, PaletteEntryHit, WordEntry, WordGroup, WordGroupDetail, WordSection } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { Palette, WordGroup, WordSection, WordEntry, WordGroupDetail, PaletteEntryHit };

// The generated wrappers answer `unknown`; these give the replies their shape.
export const readPalettes = () => getPalettes();
export const readWordGroups = (paletteId: number) => getWordGroups(paletteId);
export const readWordGroup = (id: number) => getWordGroup(id);
export const readActiveGroups = () => getActiveGroups();
export const findGroups = (query: string) => searchWordGroups(query);
export const findEntries = (query: string) => searchPaletteEntries(query);
export const newPalette = (name: string) => createPalette(name, null);
export const duplicatePalette = (id: number, newName: string) => copyPalette(id, newName);
export const newWordGroup = (paletteId: number, name: string) => createWordGroup(paletteId, name, null);
export const newSection = (groupId: number, name: string) =>
  call_command<WordSection>('add_section', { groupId, name });

/** One block of an open group: the entries outside every section (section null) or one section's. */
export interface EntryBlock {
  section: WordSection | null;
  entries: WordEntry[];
}

/**
 * The group's entries placed by their section id: the unsectioned ones first,
 * then one block per section in the detail's section order; within a block
 * the entries keep the order of the detail's list. An entry whose section id
 * names no section of the detail is shown with the unsectioned ones rather
 * than dropped.
 */
export function placeEntries(detail: WordGroupDetail): { loose: WordEntry[]; sections: EntryBlock[] } {
  const bySection = new Map<number, WordEntry[]>(detail.sections.map((s) => [s.id, []]));
  const loose: WordEntry[] = [];
  for (const entry of detail.entries) {
    const block = entry.section_id === null ? undefined : bySection.get(entry.section_id);
    if (block) block.push(entry);
    else loose.push(entry);
  }
  return { loose, sections: detail.sections.map((section) => ({ section, entries: bySection.get(section.id)! })) };
}

/** The earlier headings that are not yet a section of this group, compared exactly as written. */
export function reusableHeadings(previous: string[], sections: WordSection[]): string[] {
  const taken = new Set(sections.map((s) => s.name));
  return previous.filter((name) => !taken.has(name));
}

export interface HitGroup {
  groupId: number;
  groupName: string;
  hits: PaletteEntryHit[];
}

/** The matching words gathered by group, groups in the order of their first hit. */
export function hitsByGroup(hits: PaletteEntryHit[]): HitGroup[] {
  const groups = new Map<number, HitGroup>();
  for (const hit of hits) {
    let group = groups.get(hit.group_id);
    if (!group) {
      group = { groupId: hit.group_id, groupName: hit.group_name, hits: [] };
      groups.set(hit.group_id, group);
    }
    group.hits.push(hit);
  }
  return [...groups.values()];
}

export const COPY_HINT = 'Highlight any text to copy it to your clipboard';
const COPY_SHOWN_CHARS = 60;

/** The hint after a copy: the text, cut to its first 60 characters and "…" when longer. */
export function copiedMessage(text: string): string {
  const chars = [...text];
  const shown = chars.length > COPY_SHOWN_CHARS ? chars.slice(0, COPY_SHOWN_CHARS).join('') + '…' : text;
  return `Copied "${shown}" to clipboard`;
}

