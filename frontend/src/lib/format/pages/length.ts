// Lengths are stored in inches and shown in the writer's chosen unit.
import { getSettings } from '$lib/settings';

export type LengthUnit = 'in' | 'mm';

let unit: Promise<LengthUnit> | null = null;

/** The unit of the application settings, read the first time a length is shown. */
export function lengthUnit(read: () => Promise<{ formatLengthUnit?: string }> = getSettings): Promise<LengthUnit> {
  unit ??= read().then(
    (settings) => (settings.formatLengthUnit === 'mm' ? 'mm' : 'in'),
    () => 'in' as const
  );
  return unit;
}

/** The shown text: millimetres with one decimal, inches with three, trailing zeros dropped. */
export function lengthText(inches: number, unit: LengthUnit): string {
  // Rounded from whole tenths of a millimetre (inches × 254), so that 0.25 in
  // shows as 6.4 and not as the 6.3 that binary 6.35 would give.
  if (unit === 'mm') return String(Math.round(inches * 254) / 10);
  return String(Math.round(inches * 1000) / 1000);
}

/** Inches from the typed text, or null when it is not a length (not a number, or negative). */
export function parseLength(text: string, unit: LengthUnit): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '' || !/^\d*\.?\d+$|^\d+\.$/.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return null;
  return unit === 'mm' ? value / 25.4 : value;
}

/** The step of the arrow keys, in inches. */
export function lengthStep(unit: LengthUnit): number {
  return unit === 'mm' ? 0.5 / 25.4 : 0.05;
}
