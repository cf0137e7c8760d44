// The running head and foot document: twelve slots (three across the header
// and footer of the verso and the recto page) and the options around them.
import { HEADER_FOOTER_DEFAULTS as GENERATED_HEADER_FOOTER, SLOT_DEFAULTS as GENERATED_SLOT } from './defaults.gen';
import type { Choice } from './typography';

export const SLOT_NAMES = [
  'verso_header_left',
  'verso_header_center',
  'verso_header_right',
  'verso_footer_left',
  'verso_footer_center',
  'verso_footer_right',
  'recto_header_left',
  'recto_header_center',
  'recto_header_right',
  'recto_footer_left',
  'recto_footer_center',
  'recto_footer_right'
] as const;

export type SlotName = (typeof SLOT_NAMES)[number];

export interface Slot {
  content: string;
  custom: string;
  font: string;
  size_pt: number;
  style: string;
  [key: string]: unknown;
}

export const SLOT_DEFAULTS: Slot = GENERATED_SLOT;

export const HEADER_FOOTER_DEFAULTS = GENERATED_HEADER_FOOTER;

export type HeaderFooterDoc = typeof HEADER_FOOTER_DEFAULTS & { slots: Record<SlotName, Slot> } & Record<string, unknown>;

export const SLOT_CONTENTS: Choice<string>[] = [
  { value: 'none', label: 'Empty' },
  { value: 'page_number', label: 'Page Number' },
  { value: 'book_title', label: 'Book Title' },
  { value: 'chapter_title', label: 'Chapter Title' },
  { value: 'author_name', label: 'Author Name' },
  { value: 'series_name', label: 'Series Name' },
  { value: 'book_number', label: 'Book Number' },
  { value: 'custom', label: 'Custom Text' }
];

export const SLOT_SIZES: Choice<number>[] = [7, 8, 9, 10, 11, 12].map((n) => ({ value: n, label: `${n} pt` }));

export const SLOT_STYLES: Choice<string>[] = [
  { value: 'normal', label: 'Normal' },
  { value: 'italic', label: 'Italic' },
  { value: 'smallcaps', label: 'Small Caps' },
  { value: 'uppercase', label: 'Uppercase' }
];

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

/**
 * The working document: twelve default slots with the stored ones over them
 * (stored names outside the twelve are dropped), and the other stored keys
 * over the top-level defaults, unknown ones included.
 */
export function headerFooterWorking(stored: string | null | undefined): HeaderFooterDoc {
  let doc: unknown;
  try {
    doc = JSON.parse(stored ?? '');
  } catch {
    doc = null;
  }
  const d = isObject(doc) ? doc : {};
  const storedSlots = isObject(d.slots) ? d.slots : {};
  const slots = {} as Record<SlotName, Slot>;
  for (const name of SLOT_NAMES) {
    const s = storedSlots[name];
    slots[name] = { ...SLOT_DEFAULTS, ...(isObject(s) ? s : {}) };
  }
  return { ...HEADER_FOOTER_DEFAULTS, ...d, slots } as HeaderFooterDoc;
}

/** What a diagram cell shows: the content's label, the custom text, or "·" when empty. */
export function cellText(slot: Pick<Slot, 'content' | 'custom'>): string {
  if (slot.content === 'custom') return slot.custom || 'Custom';
  if (slot.content === 'none') return '·';
  return SLOT_CONTENTS.find((c) => c.value === slot.content)?.label ?? String(slot.content);
}

/** The slot editor's title: "verso header left". */
export function slotTitle(name: SlotName): string {
  return name.replace(/_/g, ' ');
}

export interface PageDiagram {
  side: 'verso' | 'recto';
  label: string;
  header: SlotName[];
  footer: SlotName[];
}

export const PAGE_DIAGRAMS: PageDiagram[] = (['verso', 'recto'] as const).map((side) => ({
  side,
  label: side === 'verso' ? 'Verso (left)' : 'Recto (right)',
  header: (['left', 'center', 'right'] as const).map((x) => `${side}_header_${x}` as SlotName),
  footer: (['left', 'center', 'right'] as const).map((x) => `${side}_footer_${x}` as SlotName)
}));
