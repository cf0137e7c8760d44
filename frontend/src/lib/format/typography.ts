// The body text's font, size and line spacing. The document holds exactly
// these three keys; the profile's columns stand in for a key never set.
import { TYPOGRAPHY_DEFAULTS } from './defaults.gen';
import type { FormatProfile } from './profiles';

export interface Choice<T> {
  value: T;
  label: string;
}

export interface Typography {
  font: string;
  size_pt: number;
  line_spacing: number;
}

export const FALLBACK_TYPOGRAPHY: Typography = { ...TYPOGRAPHY_DEFAULTS };

export const FONT_SIZES: Choice<number>[] = Array.from({ length: 10 }, (_, i) => ({ value: 9 + i, label: `${9 + i} pt` }));

export const LINE_SPACINGS: Choice<number>[] = [
  { value: 1.15, label: 'Single' },
  { value: 1.25, label: '1.25' },
  { value: 1.5, label: '1.5' },
  { value: 1.75, label: '1.75' },
  { value: 2, label: 'Double' }
];

type Columns = Pick<FormatProfile, 'font_body' | 'font_size_pt' | 'line_spacing'>;

/** The working document: stored values, else the profile's columns, else the fallbacks; other keys are dropped. */
export function typographyWorking(profile: Partial<Columns>, stored: string | null | undefined): Typography {
  let doc: unknown = {};
  if (stored !== null && stored !== undefined && stored.trim() !== '') {
    try {
      doc = JSON.parse(stored);
    } catch {
      return { ...FALLBACK_TYPOGRAPHY };
    }
  }
  if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return { ...FALLBACK_TYPOGRAPHY };
  const d = doc as Record<string, unknown>;
  const pick = <T>(value: unknown, column: T | null | undefined, fallback: T, ok: (v: unknown) => boolean): T =>
    value !== null && value !== undefined && ok(value) ? (value as T) : column !== null && column !== undefined && column !== '' ? column : fallback;
  const isString = (v: unknown) => typeof v === 'string';
  const isNumber = (v: unknown) => typeof v === 'number' && Number.isFinite(v);
  return {
    font: pick(d.font, profile.font_body, FALLBACK_TYPOGRAPHY.font, isString),
    size_pt: pick(d.size_pt, profile.font_size_pt, FALLBACK_TYPOGRAPHY.size_pt, isNumber),
    line_spacing: pick(d.line_spacing, profile.line_spacing, FALLBACK_TYPOGRAPHY.line_spacing, isNumber)
  };
}

/**
 * The choices of a select holding `current`: when the value is not one of
 * them (a spacing of 1.4 from the profile's column) it is shown as an extra
 * choice so the select keeps it until the writer picks another.
 */
export function choicesWith<T>(choices: Choice<T>[], current: T): Choice<T>[] {
  return choices.some((c) => c.value === current) ? choices : [...choices, { value: current, label: String(current) }];
}
