// The print layout document: margins (the profile's margin columns stand in
// for margins never set), text flow and bleed, and the recommended margins
// the reset button applies.
import { workingObject } from './category-save';
import { PRINT_LAYOUT_COLUMNS, PRINT_LAYOUT_DEFAULTS, PROFILE_COLUMNS_DEFAULTS } from './defaults.gen';
import { displayNumber } from './number-field';
import type { FormatProfile } from './profiles';
import { MM_PER_INCH, type LengthUnit } from './units';

export interface Margins {
  top: number;
  bottom: number;
  outside: number;
  inside: number;
}

export interface RecommendedMargins extends Margins {
  width: number;
  height: number;
  label: string;
}

// Trim width × height in inches and the margins professional layouts use for it.
export const RECOMMENDED_MARGINS: RecommendedMargins[] = [
  { width: 6, height: 9, label: '6×9', top: 1, bottom: 0.875, outside: 0.625, inside: 0.875 },
  { width: 5.5, height: 8.5, label: '5.5×8.5', top: 0.825, bottom: 0.825, outside: 0.625, inside: 0.75 },
  { width: 5, height: 8, label: '5×8', top: 0.75, bottom: 0.875, outside: 0.625, inside: 0.75 },
  { width: 5.83, height: 8.27, label: 'A5', top: 0.75, bottom: 0.875, outside: 0.625, inside: 0.75 },
  { width: 8.5, height: 11, label: 'US Letter', top: 1, bottom: 1, outside: 0.75, inside: 1 },
  { width: 4.5, height: 7.2, label: 'Kindle', top: 0.5, bottom: 0.5, outside: 0.4, inside: 0.4 },
  { width: 5, height: 7.5, label: 'EPUB', top: 0.5, bottom: 0.5, outside: 0.4, inside: 0.4 }
];

const MATCH_TOLERANCE_IN = 0.05;

/** The first row within 0.05″ on both sides; otherwise the 6 × 9 rule scaled by height / 9. */
export function recommendedMargins(width: number, height: number): Margins {
  const row = RECOMMENDED_MARGINS.find((r) => Math.abs(r.width - width) <= MATCH_TOLERANCE_IN && Math.abs(r.height - height) <= MATCH_TOLERANCE_IN);
  if (row) return { top: row.top, bottom: row.bottom, outside: row.outside, inside: row.inside };
  const t = height / 9;
  return { top: 1 * t, bottom: 0.875 * t, outside: 0.625 * t, inside: 0.875 * t };
}

/** The trim as the reset button names it: 6″×9″, or 152×229mm. */
export function trimText(width: number, height: number, unit: LengthUnit): string {
  if (unit === 'mm') return `${Math.round(width * MM_PER_INCH)}×${Math.round(height * MM_PER_INCH)}mm`;
  return `${displayNumber(width, 3)}″×${displayNumber(height, 3)}″`;
}

export function resetLabel(width: number, height: number, unit: LengthUnit): string {
  return `Reset to recommended for ${trimText(width, height, unit)}`;
}

/** The bleed field's hint in the writer's unit. */
export function bleedHint(unit: LengthUnit): string {
  return `Standard: ${unit === 'mm' ? '3mm' : '0.125″'} per side. Check your printer's requirements.`;
}

/** The largest bleed the field takes, in inches: 0.5″, or 13 mm. */
export function bleedMaxInches(unit: LengthUnit): number {
  return unit === 'mm' ? 13 / MM_PER_INCH : 0.5;
}

type MarginColumns = Pick<FormatProfile, 'margin_top_in' | 'margin_bottom_in' | 'margin_outside_in' | 'margin_inside_in'>;

/** The document's defaults: the profile's margin columns for the margins, the declared defaults for the rest. */
export function printLayoutDefaults(profile: MarginColumns): Record<string, unknown> {
  const doc: Record<string, unknown> = { ...PRINT_LAYOUT_DEFAULTS };
  for (const [key, column] of Object.entries(PRINT_LAYOUT_COLUMNS)) doc[key] = profile[column] ?? PROFILE_COLUMNS_DEFAULTS[column];
  return doc;
}

export function printLayoutWorking(profile: MarginColumns, stored: string | null | undefined): Record<string, unknown> {
  return workingObject(printLayoutDefaults(profile), stored);
}
