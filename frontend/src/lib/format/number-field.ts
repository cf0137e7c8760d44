// The number field every format editor uses: it shows its value rounded,
// accepts "," as the decimal point, commits on Enter or blur only when the
// value changed, clamps, steps with the arrow keys and restores on Escape.

export interface NumberFieldOptions {
  min?: number;
  max?: number;
  decimals?: number;
  step?: number;
}

export interface NumberFieldLimits {
  min: number;
  max: number;
  decimals: number;
  step: number;
}

export function limitsOf(o: NumberFieldOptions = {}): NumberFieldLimits {
  return { min: o.min ?? 0, max: o.max ?? Infinity, decimals: o.decimals ?? 3, step: o.step ?? 0.0625 };
}

/** The value rounded to its decimals with trailing zeros dropped: 1.5000 → "1.5", 2 → "2". */
export function displayNumber(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return '';
  // Rounded as written in decimal: 0.25 in is 6.35 mm, which binary holds as
  // 6.3499…, and toFixed alone would show it as 6.3.
  const scale = 10 ** decimals;
  const rounded = (Math.sign(value) * Math.round(Number((Math.abs(value) * scale).toPrecision(15)))) / scale;
  const fixed = rounded.toFixed(decimals);
  const trimmed = fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
  return trimmed === '-0' ? '0' : trimmed;
}

export function clamp(value: number, l: Pick<NumberFieldLimits, 'min' | 'max'>): number {
  return Math.min(l.max, Math.max(l.min, value));
}

/** The typed text as a number ("," read as "."); null for empty, "-" or text that is no number. */
export function parseTyped(text: string): number | null {
  const t = text.trim().replace(',', '.');
  if (t === '' || t === '-' || t === '.' || t === '-.') return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

/** What committing the typed text does: the clamped new value, or null when nothing is committed. */
export function commitValue(text: string, current: number, limits: NumberFieldLimits): number | null {
  const typed = parseTyped(text);
  if (typed === null) return null;
  const next = clamp(typed, limits);
  return next === current ? null : next;
}

export type FieldKey = 'ArrowUp' | 'ArrowDown' | 'Escape' | 'Enter';

export interface KeyOutcome {
  /** The value to commit at once, if any. */
  commit: number | null;
  /** The text the field shows afterwards. */
  text: string;
}

/** The arrows step from the typed value (or the current one) and commit at once; Escape restores the shown value. */
export function keyOutcome(key: FieldKey, text: string, current: number, limits: NumberFieldLimits): KeyOutcome {
  const shown = displayNumber(current, limits.decimals);
  if (key === 'Escape') return { commit: null, text: shown };
  if (key === 'Enter') {
    const v = commitValue(text, current, limits);
    return { commit: v, text: displayNumber(v ?? current, limits.decimals) };
  }
  const base = parseTyped(text) ?? current;
  const stepped = clamp(base + (key === 'ArrowUp' ? limits.step : -limits.step), limits);
  // Steps are rounded to the shown decimals so repeated steps do not drift.
  const rounded = Number(stepped.toFixed(limits.decimals));
  return { commit: rounded, text: displayNumber(rounded, limits.decimals) };
}

/** A stored setting as a number, or the fallback when it is none (missing, text, NaN). */
export const numberOr = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
