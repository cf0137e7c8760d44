// Lengths are stored in inches; the writer sees them in inches or in
// millimetres, as chosen in the application settings.
import { getSettings } from '$lib/settings';

export type LengthUnit = 'in' | 'mm';

export const MM_PER_INCH = 25.4;

export interface UnitInfo {
  suffix: string;
  decimals: number;
  step: number;
}

export const UNIT_INFO: Record<LengthUnit, UnitInfo> = {
  in: { suffix: '″', decimals: 3, step: 0.05 },
  mm: { suffix: 'mm', decimals: 1, step: 0.5 }
};

/** "mm" only when the setting says so; anything else reads as inches. */
export function unitOf(value: unknown): LengthUnit {
  return value === 'mm' ? 'mm' : 'in';
}

/** A stored length in the shown unit, not yet rounded. */
export function inchesToUnit(inches: number, unit: LengthUnit): number {
  return unit === 'mm' ? inches * MM_PER_INCH : inches;
}

/** A length typed in the shown unit, in inches. */
export function unitToInches(value: number, unit: LengthUnit): number {
  return unit === 'mm' ? value / MM_PER_INCH : value;
}

/** A stored length as the field shows it: 0.875 in mm is "22.2", in inches "0.875". */
export function formatLength(inches: number, unit: LengthUnit): string {
  return inchesToUnit(inches, unit).toFixed(UNIT_INFO[unit].decimals);
}

/** The inches of a typed length; null for text that is not a number or is negative. */
export function parseLength(text: string, unit: LengthUnit): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '' || !/^[+]?(\d+(\.\d*)?|\.\d+)$/.test(trimmed)) return null;
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return null;
  return unitToInches(value, unit);
}

// Read once the first time a length is shown and kept until the front end reloads.
let unitPromise: Promise<LengthUnit> | null = null;

export function lengthUnit(): Promise<LengthUnit> {
  unitPromise ??= getSettings()
    .then((s) => unitOf(s.formatLengthUnit))
    .catch(() => 'in' as LengthUnit);
  return unitPromise;
}

export function resetLengthUnitForTests(): void {
  unitPromise = null;
}
