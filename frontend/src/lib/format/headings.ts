// The body heading document: how the second, third and fourth heading
// levels of chapter text are set, eleven keys per level.
import type { Choice } from './typography';

export const HEADING_LEVELS = [
  { level: 'h2', label: 'Heading 2', hint: 'Major section dividers within a chapter', size: 16, style: 'bold' },
  { level: 'h3', label: 'Heading 3', hint: 'Sub-sections', size: 13, style: 'bold' },
  { level: 'h4', label: 'Heading 4', hint: 'Minor divisions', size: 11, style: 'italic' }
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

export function headingsDefaults(): Record<string, unknown> {
  const doc: Record<string, unknown> = { no_indent_after: true };
  for (const l of HEADING_LEVELS) {
    Object.assign(doc, {
      [`${l.level}_enabled`]: true,
      [`${l.level}_font`]: '',
      [`${l.level}_size_pt`]: l.size,
      [`${l.level}_align`]: 'left',
      [`${l.level}_style`]: l.style,
      [`${l.level}_tracking_em`]: 0,
      [`${l.level}_space_above_em`]: 1.5,
      [`${l.level}_space_below_em`]: 0.8,
      [`${l.level}_keep_with_next`]: true,
      [`${l.level}_rule_above`]: false,
      [`${l.level}_rule_below`]: false
    });
  }
  return doc;
}

/** The letter-spacing slider's label: "Letter spacing — 0.04em". */
export function trackingLabel(value: number): string {
  return `Letter spacing — ${Number(value.toFixed(2))}em`;
}
