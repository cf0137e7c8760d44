// The chapter heading document: number, title and subtitle lines, the
// chapter image, spacing, rules and the page a chapter starts on.
import { CHAPTER_HEADINGS_DEFAULTS as GENERATED_CHAPTER_HEADINGS } from './defaults.gen';
import type { Choice } from './typography';

// Declared once with the typesetting source's fallbacks (profile_defaults.json).
export const CHAPTER_HEADINGS_DEFAULTS = GENERATED_CHAPTER_HEADINGS;

export type ChapterHeadingsDoc = typeof CHAPTER_HEADINGS_DEFAULTS & Record<string, unknown>;

const sizes = (list: number[]): Choice<number>[] => list.map((n) => ({ value: n, label: `${n} pt` }));

export const HEADING_PARTS = [
  { part: 'number', label: 'Chapter Number', sizes: sizes([9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 42]) },
  { part: 'title', label: 'Chapter Title', sizes: sizes([12, 14, 16, 18, 20, 24, 28, 32, 36, 42, 48, 54]) },
  { part: 'subtitle', label: 'Chapter Subtitle', sizes: sizes([9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32]) }
] as const;

export const NUMBER_FORMATS: Choice<string>[] = [
  { value: 'none', label: 'No number' },
  { value: 'numeric', label: '1' },
  { value: 'chapter_numeric', label: 'Chapter 1' },
  { value: 'word', label: 'One' },
  { value: 'chapter_word', label: 'Chapter One' },
  { value: 'roman', label: 'I' },
  { value: 'chapter_roman', label: 'Chapter I' }
];

export const IMAGE_SOURCES: Choice<boolean>[] = [
  { value: true, label: 'Use individual chapter images' },
  { value: false, label: 'Use a single image for all chapters' }
];

export const IMAGE_POSITIONS: Choice<string>[] = [
  { value: 'above_number', label: 'Above chapter number' },
  { value: 'between_number_title', label: 'Between number and title' },
  { value: 'between_title_subtitle', label: 'Between title and subtitle' },
  { value: 'below_heading', label: 'Below heading block' },
  { value: 'cover_heading', label: 'Cover entire heading area' },
  { value: 'dedicated_page', label: 'Dedicated image page' }
];

export const START_ON: Choice<string>[] = [
  { value: 'any', label: 'Any page' },
  { value: 'recto', label: 'Right page (recto) only' },
  { value: 'verso', label: 'Left page (verso) only' }
];

type Switches = { number_enabled?: unknown; title_enabled?: unknown; subtitle_enabled?: unknown; image_position?: unknown };

/**
 * The positions offered for the lines that are on; a stored position that
 * is not offered is still listed so it stays as stored until another is picked.
 */
export function imagePositionChoices(doc: Switches): Choice<string>[] {
  const number = doc.number_enabled === true;
  const title = doc.title_enabled === true;
  const subtitle = doc.subtitle_enabled === true;
  const offered = IMAGE_POSITIONS.filter((p) => {
    if (p.value === 'above_number') return number;
    if (p.value === 'between_number_title') return number && title;
    if (p.value === 'between_title_subtitle') return title && subtitle;
    return true;
  });
  if (offered.some((p) => p.value === doc.image_position)) return offered;
  const stored = IMAGE_POSITIONS.find((p) => p.value === doc.image_position) ?? { value: String(doc.image_position), label: String(doc.image_position) };
  return [...offered, stored];
}

/** The accepted types of the chapter image's file chooser. */
export const CHAPTER_IMAGE_ACCEPT = 'image/png,image/svg+xml,image/jpeg';
