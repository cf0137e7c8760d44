// The "Target Format" category's catalogue: trim sizes by group with the
// print services that offer them, and the reader devices of the ebook
// preview. Services and devices carry generic labels; the sizes are the
// trade's usual ones.
import { MM_PER_INCH, unitToInches, type LengthUnit } from './units';

export interface PrintService {
  id: string;
  label: string;
  short: string;
}

export const PRINT_SERVICES: PrintService[] = [
  { id: 'retail', label: 'Online retailer paperback', short: 'OR' },
  { id: 'retailHc', label: 'Online retailer hardcover', short: 'OR HC' },
  { id: 'wholesale', label: 'Wholesale distributor', short: 'WD' },
  { id: 'direct', label: 'Direct print service', short: 'DP' },
  { id: 'bookstore', label: 'Bookstore press', short: 'BP' },
  { id: 'aggregator', label: 'Distribution aggregator', short: 'DA' },
  { id: 'fullService', label: 'Full-service publisher', short: 'FS' }
];

const ALL = PRINT_SERVICES.map((s) => s.id);

export interface TrimSize {
  width: number;
  height: number;
  /** Bracketed name shown after the size, e.g. "(A5)". */
  name?: string;
  services: string[];
}

export interface TrimGroup {
  label: string;
  hint: string;
  sizes: TrimSize[];
}

const size = (width: number, height: number, services: string[], name?: string): TrimSize => ({ width, height, services, name });

export const TRIM_GROUPS: TrimGroup[] = [
  {
    label: 'Fiction / Standard',
    hint: 'Most common for novels and general fiction',
    sizes: [size(5, 8, ALL), size(5.25, 8, ['retail', 'wholesale', 'bookstore', 'aggregator']), size(5.5, 8.5, ALL), size(6, 9, ALL)]
  },
  {
    label: 'Additional Trade',
    hint: 'Less common trade sizes for specific markets',
    sizes: [
      size(5.06, 7.81, ['retail', 'wholesale', 'bookstore']),
      size(5.5, 8.25, ['bookstore']),
      size(6.14, 9.21, ['retail', 'retailHc', 'wholesale', 'direct', 'aggregator']),
      size(6.69, 9.61, ['retail', 'retailHc', 'wholesale', 'aggregator'])
    ]
  },
  {
    label: 'International',
    hint: 'Standard metric sizes used outside the US',
    sizes: [
      size(5.83, 8.27, ['wholesale', 'direct', 'bookstore'], '(A5)'),
      size(5.31, 8.46, [], '(Demy)'),
      size(4.72, 7.48, ['wholesale'], '(B-format)'),
      size(4.92, 7.48, []),
      size(8.27, 11.69, ['wholesale', 'direct', 'bookstore'], '(A4)')
    ]
  },
  {
    label: 'Mass Market',
    hint: 'Smaller paperbacks — romance, thriller, mystery',
    sizes: [
      size(4.25, 6.875, ['direct', 'fullService']),
      size(4.25, 7, ['wholesale', 'bookstore']),
      size(4.37, 7, ['wholesale', 'bookstore']),
      size(4, 6, ['wholesale', 'bookstore']),
      size(4.12, 6.75, [])
    ]
  },
  {
    label: 'Large Format / Nonfiction',
    hint: 'Textbooks, cookbooks, workbooks, manuals',
    sizes: [
      size(7, 10, ['retail', 'retailHc', 'wholesale', 'direct', 'bookstore', 'fullService']),
      size(7.44, 9.69, ['retail', 'retailHc', 'wholesale', 'direct', 'aggregator']),
      size(7.5, 9.25, ['retail', 'retailHc', 'wholesale', 'bookstore', 'aggregator']),
      size(8, 10, ['retail', 'retailHc', 'wholesale', 'bookstore', 'aggregator', 'fullService']),
      size(8.25, 11, ['wholesale', 'bookstore']),
      size(8.5, 11, ALL)
    ]
  },
  {
    label: "Square / Children's",
    hint: 'Picture books, art books, coffee table books',
    sizes: [
      size(7.5, 7.5, ['direct', 'fullService']),
      size(8, 8, ['wholesale']),
      size(8.25, 8.25, ['retail']),
      size(8.5, 8.5, ['retail', 'wholesale', 'direct', 'fullService']),
      size(10, 10, ['fullService'])
    ]
  },
  {
    label: 'Landscape',
    hint: "Wide-format for photo books and children's books",
    sizes: [size(9, 7, ['wholesale', 'direct', 'fullService']), size(10, 8, ['wholesale']), size(11, 8.5, ['wholesale', 'bookstore', 'fullService'])]
  }
];

export const CUSTOM_SIZE_NOTE = ['Wholesale distributors accept custom sizes from 4×6 to 8.5×11.', 'Other platforms may not distribute non-standard sizes.'];

/** "5.83 × 8.27 (A5)". */
export function sizeLabel(s: TrimSize): string {
  return `${s.width} × ${s.height}${s.name ? ` ${s.name}` : ''}`;
}

const mmText = (s: TrimSize) => `${Math.round(s.width * MM_PER_INCH)} × ${Math.round(s.height * MM_PER_INCH)} mm`;
const inText = (s: TrimSize) => `${s.width} × ${s.height}″`;

/** The size in the shown unit, and under it in the other unit with the name without brackets. */
export function sizeTexts(s: TrimSize, unit: LengthUnit): { main: string; other: string } {
  const name = s.name ? ` · ${s.name.replace(/^\(|\)$/g, '')}` : '';
  return unit === 'mm' ? { main: mmText(s), other: inText(s) + name } : { main: inText(s), other: mmText(s) + name };
}

/** Whether a catalogue size is the profile's trim (both sides within 0.05 in). */
export function isSelectedSize(s: Pick<TrimSize, 'width' | 'height'>, width: number | null | undefined, height: number | null | undefined): boolean {
  return width != null && height != null && Math.abs(s.width - width) <= 0.05 && Math.abs(s.height - height) <= 0.05;
}

/** The inches of a custom size typed in the shown unit; null unless both are finite and at least 2 inches. */
export function customSize(widthText: string, heightText: string, unit: LengthUnit): { width: number; height: number } | null {
  const w = unitToInches(Number(widthText.replace(',', '.')), unit);
  const h = unitToInches(Number(heightText.replace(',', '.')), unit);
  if (widthText.trim() === '' || heightText.trim() === '') return null;
  if (!Number.isFinite(w) || !Number.isFinite(h) || w < 2 || h < 2) return null;
  return { width: w, height: h };
}

export interface ReaderDevice {
  id: string;
  label: string;
  width: number;
  height: number;
  description: string;
}

export const READER_DEVICES: ReaderDevice[] = [
  { id: 'eink-6', label: 'E-ink reader', width: 300, height: 480, description: '6" e-ink' },
  { id: 'eink-7', label: 'Large e-ink reader', width: 320, height: 500, description: '7" e-ink' },
  { id: 'tablet-small', label: 'Small tablet', width: 380, height: 540, description: '8.3"' },
  { id: 'tablet', label: 'Tablet', width: 420, height: 600, description: '10.9"' },
  { id: 'tablet-large', label: 'Large tablet', width: 460, height: 660, description: '12.9"' },
  { id: 'phone', label: 'Phone', width: 260, height: 480, description: '6.1"' },
  { id: 'phone-large', label: 'Large phone', width: 280, height: 520, description: '6.7"' },
  { id: 'phone-alt', label: 'Phone (tall)', width: 270, height: 500, description: '6.4"' },
  { id: 'tablet-alt', label: 'Tablet (tall)', width: 400, height: 580, description: '10"' },
  { id: 'eink-7-compact', label: 'Compact 7" e-ink reader', width: 310, height: 490, description: '7" e-ink' }
];

export const DEFAULT_DEVICE = 'eink-6';
