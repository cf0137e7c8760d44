// Card descriptions are stored HTML that anyone with the project file can
// edit, so before one is shown or loaded into the editor it is cleaned: only
// the tags the description editor writes survive, and no attribute at all.
import DOMPurify from 'dompurify';
import { DESCRIPTION_TAGS, toDescriptionHtml } from './chart';

/** A description as safe HTML: `toDescriptionHtml`, then every other tag and every attribute removed. */
export function safeDescriptionHtml(description: string | null | undefined): string {
  const html = toDescriptionHtml(description);
  if (html === '') return '';
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: [...DESCRIPTION_TAGS], ALLOWED_ATTR: [] });
}
