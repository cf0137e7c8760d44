// The Time Flow page's rules apart from its drawing: one card per time
// section of every chapter, its label and preview, the order the cards are
// shown in, and the entries that store a chosen order.
import type { OrderEntry } from './state';
import type { TimeSection } from '$lib/api';

// The records the back end answers are declared once, in the command table's records file.
export type { TimeSection };

export interface ChapterSections {
  chapter_id: number;
  chapter_title: string;
  sort_order: number;
  sections: TimeSection[];
}

export interface FlowCard {
  id: string;
  chapterId: number;
  chapterTitle: string;
  sortOrder: number;
  sectionIndex: number;
  label: string;
  isFlow: boolean;
  preview: string;
  wordCount: number;
  storedLabel: string;
}

export const PREVIEW_CHARS = 120;

/** The label of a section's card. */
export function cardLabel(section: TimeSection, sectionCount: number): string {
  if (!section.is_flow) return section.label || 'Time break';
  if (section.section_index === 0) return sectionCount === 1 ? 'Flow' : 'Flow (1)';
  return `Flow (${section.section_index + 1})`;
}

/** The first 120 characters, trimmed, and "..." for a longer preview. */
export function cardPreview(text: string): string {
  const chars = [...text];
  return chars.length > PREVIEW_CHARS ? chars.slice(0, PREVIEW_CHARS).join('').trim() + '...' : text;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The cards of a `get_all_time_sections` reply, in reply order; odd members read as defaults. */
export function buildCards(reply: unknown): FlowCard[] {
  if (!Array.isArray(reply)) return [];
  const cards: FlowCard[] = [];
  for (const raw of reply) {
    if (!raw || typeof raw !== 'object') continue;
    const ch = raw as Partial<ChapterSections>;
    const sections = Array.isArray(ch.sections) ? ch.sections : [];
    for (const s of sections) {
      const section: TimeSection = {
        section_index: num(s?.section_index),
        label: str(s?.label),
        is_flow: s?.is_flow !== false,
        preview_text: str(s?.preview_text),
        word_count: num(s?.word_count)
      };
      const chapterId = num(ch.chapter_id);
      cards.push({
        id: `${chapterId}-${section.section_index}`,
        chapterId,
        chapterTitle: str(ch.chapter_title),
        sortOrder: num(ch.sort_order),
        sectionIndex: section.section_index,
        label: cardLabel(section, sections.length),
        isFlow: section.is_flow,
        preview: section.preview_text,
        wordCount: section.word_count,
        storedLabel: section.label
      });
    }
  }
  return cards;
}

/** The cards in story order: by the saved order when there is one, else by reading order. */
export function orderCards(cards: readonly FlowCard[], order: readonly OrderEntry[]): FlowCard[] {
  const indexed = cards.map((card, i) => ({ card, i }));
  if (order.length === 0) {
    return indexed.sort((a, b) => a.card.sortOrder - b.card.sortOrder || a.card.sectionIndex - b.card.sectionIndex || a.i - b.i).map((x) => x.card);
  }
  const saved = new Map<string, number>();
  for (const e of order) saved.set(`${e.chapter_id}-${e.section_index}`, e.story_order);
  const key = (c: FlowCard) => saved.get(c.id) ?? c.sortOrder * 1000 + c.sectionIndex;
  return indexed.sort((a, b) => key(a.card) - key(b.card) || a.i - b.i).map((x) => x.card);
}

/** The entries `save_time_section_order` stores for the cards in their shown order. */
export function orderEntries(cards: readonly FlowCard[]): [number, number, string, number][] {
  return cards.map((c, i) => [c.chapterId, c.sectionIndex, c.storedLabel ?? '', i]);
}
