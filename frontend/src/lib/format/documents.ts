// The working object each category editor starts from.
import { BREAKS_DEFAULTS } from './breaks';
import { workingObject } from './category-save';
import { CHAPTER_HEADINGS_DEFAULTS } from './chapter-headings';
import { headerFooterWorking } from './header-footer';
import { headingsDefaults } from './headings';
import { PARAGRAPH_DEFAULTS } from './paragraph';
import { printLayoutWorking } from './print-layout';
import type { CategoryId, FormatProfile } from './profiles';
import { typographyWorking } from './typography';

const DEFAULTS: Partial<Record<CategoryId, Record<string, unknown>>> = {
  paragraph: PARAGRAPH_DEFAULTS,
  breaks: BREAKS_DEFAULTS,
  headings: headingsDefaults(),
  'chapter-headings': CHAPTER_HEADINGS_DEFAULTS
};

/** The category's defaults overlaid by the stored document (typography: its three keys only; header and footer: the twelve slots only). */
export function workingFor(category: CategoryId, column: string, profile: FormatProfile): Record<string, unknown> {
  const stored = profile[column] as string | null | undefined;
  if (category === 'typography') return { ...typographyWorking(profile, stored) };
  if (category === 'header-footer') return headerFooterWorking(stored);
  if (category === 'print-layout') return printLayoutWorking(profile, stored);
  return workingObject(DEFAULTS[category] ?? {}, stored);
}
