// The "Target Format" category's catalogue: trim sizes by group with the
// print services that offer them, and the reader devices of the ebook
// preview.
import { MM_PER_INCH, unitToInches, type LengthUnit } from './units';

export interface PrintService {
  id: string;
  label: string;
  short: string;
}

export const PRINT_SERVICES: PrintService[] = [
  { id: 'kdp', label: 'KDP', short: 'KDP' },
  { id: 'kdpHc', label: 'KDP Hardcover', short: 'KDP HC' },
  { id: 'is', label: 'IngramSpark', short: 'IS' },
  { id: 'lulu', label: 'Lulu', short: 'Lulu' },
  { id: 'bn', label: 'B&N Press', short: 'B&N' },
  { id: 'd2d', label: 'Draft2Digital', short: 'D2D' },
  { id: 'bb', label: 'BookBaby', short: 'BB' }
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
    sizes: [size(5, 8, ALL), size(5.25, 8, ['kdp', 'is', 'bn', 'd2d']), size(5.5, 8.5, ALL), size(6, 9, ALL)]
  },
  {
    label: 'Additional Trade',
    hint: 'Less common trade sizes for specific markets',
    sizes: [
      size(5.06, 7.81, ['kdp', 'is', 'bn']),
      size(5.5, 8.25, ['bn']),
      size(6.14, 9.21, ['kdp', 'kdpHc', 'is', 'lulu', 'd2d']),
      size(6.69, 9.61, ['kdp', 'kdpHc', 'is', 'd2d'])
    ]
  },
  {
    label: 'International',
    hint: 'Standard metric sizes used outside the US',
    sizes: [
      size(5.83, 8.27, ['is', 'lulu', 'bn'], '(A5)'),
      size(5.31, 8.46, [], '(Demy)'),
      size(4.72, 7.48, ['is'], '(B-format)'),
      size(4.92, 7.48, []),
      size(8.27, 11.69, ['is', 'lulu', 'bn'], '(A4)')
    ]
  },
  {
    label: 'Mass Market',
    hint: 'Smaller paperbacks — romance, thriller, mystery',
    sizes: [
      size(4.25, 6.875, ['lulu', 'bb']),
      size(4.25, 7, ['is', 'bn']),
      size(4.37, 7, ['is', 'bn']),
      size(4, 6, ['is', 'bn']),
      size(4.12, 6.75, [])
    ]
  },
  {
    label: 'Large Format / Nonfiction',
    hint: 'Textbooks, cookbooks, workbooks, manuals',
    sizes: [
      size(7, 10, ['kdp', 'kdpHc', 'is', 'lulu', 'bn', 'bb']),
      size(7.44, 9.69, ['kdp', 'kdpHc', 'is', 'lulu', 'd2d']),
      size(7.5, 9.25, ['kdp', 'kdpHc', 'is', 'bn', 'd2d']),
      size(8, 10, ['kdp', 'kdpHc', 'is', 'bn', 'd2d', 'bb']),
      size(8.25, 11, ['is', 'bn']),
      size(8.5, 11, ALL)
    ]
  },
  {
    label: "Square / Children's",
    hint: 'Picture books, art books, coffee table books',
    sizes: [
      size(7.5, 7.5, ['lulu', 'bb']),
      size(8, 8, ['is']),
      size(8.25, 8.25, ['kdp']),
      size(8.5, 8.5, ['kdp', 'is', 'lulu', 'bb']),
      size(10, 10, ['bb'])
    ]
  },
  {
    label: 'Landscape',
    hint: "Wide-format for photo books and children's books",
    sizes: [size(9, 7, ['is', 'lulu', 'bb']), size(10, 8, ['is']), size(11, 8.5, ['is', 'bn', 'bb'])]
  }
];

export const CUSTOM_SIZE_NOTE = ['IngramSpark accepts custom sizes from 4×6 to 8.5×11.', 'Other platforms may not distribute non-standard sizes.'];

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
  { id: 'kindle-paperwhite', label: 'Kindle Paperwhite', width: 300, height: 480, description: '6" e-ink' },
  { id: 'kindle-oasis', label: 'Kindle Oasis', width: 320, height: 500, description: '7" e-ink' },
  { id: 'ipad-mini', label: 'iPad Mini', width: 380, height: 540, description: '8.3"' },
  { id: 'ipad', label: 'iPad', width: 420, height: 600, description: '10.9"' },
  { id: 'ipad-pro', label: 'iPad Pro', width: 460, height: 660, description: '12.9"' },
  { id: 'iphone', label: 'iPhone', width: 260, height: 480, description: '6.1"' },
  { id: 'iphone-max', label: 'iPhone Pro Max', width: 280, height: 520, description: '6.7"' },
  { id: 'android-phone', label: 'Android Phone', width: 270, height: 500, description: '6.4"' },
  { id: 'android-tablet', label: 'Android Tablet', width: 400, height: 580, description: '10"' },
  { id: 'kobo-libra', label: 'Kobo Libra', width: 310, height: 490, description: '7" e-ink' }
];

export const DEFAULT_DEVICE = 'kindle-paperwhite';
