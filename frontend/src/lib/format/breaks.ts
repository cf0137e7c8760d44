// The scene break document and the image types its upload accepts.
import { BREAKS_DEFAULTS as GENERATED_BREAKS } from './defaults.gen';
import type { Choice } from './typography';

// Declared once with the typesetting source's fallbacks (profile_defaults.json).
export const BREAKS_DEFAULTS = GENERATED_BREAKS;

export type BreaksDoc = typeof BREAKS_DEFAULTS & Record<string, unknown>;

export interface BreakStyle extends Choice<string> {
  /** What the option shows of the break; none for custom text and image. */
  preview?: string;
}

export const BREAK_STYLES: BreakStyle[] = [
  { value: 'none', label: 'None', preview: '(nothing)' },
  { value: 'blank', label: 'Blank line only', preview: ' ' },
  { value: 'dinkus', label: 'Dinkus', preview: '* * *' },
  { value: 'asterism', label: 'Asterism', preview: '⁂' },
  { value: 'rule', label: 'Horizontal rule', preview: '—————' },
  { value: 'custom', label: 'Custom text' },
  { value: 'image', label: 'Image (PNG/SVG)' }
];

export const BREAK_IMAGE_ALERT = 'Please upload a PNG, JPEG or SVG image.';

const BREAK_IMAGE_TYPES = ['image/png', 'image/svg+xml', 'image/jpeg', 'image/jpg'];

/** Whether a chosen file's type may become the break image (case does not matter). */
export function acceptsBreakImage(mimeType: string): boolean {
  return BREAK_IMAGE_TYPES.includes(mimeType.toLowerCase());
}
