// The body heading document: how the second, third and fourth heading
// levels of chapter text are set, eleven keys per level.
import { HEADINGS_DEFAULTS } from './defaults.gen';
import type { Choice } from './typography';

export const HEADING_LEVELS = [
  { level: 'h2', label: 'Heading 2', hint: 'Major section dividers within a chapter', size: HEADINGS_DEFAULTS.h2_size_pt, style: HEADINGS_DEFAULTS.h2_style },
  { level: 'h3', label: 'Heading 3', hint: 'Sub-sections', size: HEADINGS_DEFAULTS.h3_size_pt, style: HEADINGS_DEFAULTS.h3_style },
  { level: 'h4', label: 'Heading 4', hint: 'Minor divisions', size: HEADINGS_DEFAULTS.h4_size_pt, style: HEADINGS_DEFAULTS.h4_style }
] as const;

export type HeadingLevel = (typeof HEADING_LEVELS)[number]['level'];

export const HEADING_SIZES: Choice<number>[] = [9, 10, 11, 12, 13, 14, 16, 18, 20, 24].map((n) => ({ value: n, label: `${n} pt` }));

export const ALIGNS: Choice<string>[] = [
  { value: 'left', label: 'Left' },
  { value: 'center', label: 'Center' },
  { value: 'right', label: 'Right' }
];

export const TEXT_STYLES: Choice<string>[] = [
  { value: 'regular', label: 'Regular' },
  { value: 'bold', label: 'Bold' },
  { value: 'italic', label: 'Italic' },
  { value: 'smallcaps', label: 'Small Caps' },
  { value: 'uppercase', label: 'Uppercase' }
];

/** Every key of the document with its default, declared once with the typesetting source's fallbacks. */
export function headingsDefaults(): Record<string, unknown> {
  return { ...HEADINGS_DEFAULTS };
}

/** The letter-spacing slider's label: "Letter spacing — 0.04em". */
export function trackingLabel(value: number): string {
  return `Letter spacing — ${Number(value.toFixed(2))}em`;
}
